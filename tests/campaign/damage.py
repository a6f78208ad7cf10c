"""Damaged copies of small archives, read under the address sanitizer. Nothing may crash, nothing may end with status 0
over a wrong or missing file, and an add must not cost a file that could still be restored."""

import dataclasses
import random
import re

from harness import Layout, Site, random_text, read_tree, require, write_tree

LAYOUTS = [
    Layout(options="-method 0"),
    Layout(options="-method 1"),
    Layout(options="-method 2 -sha256"),
    Layout(options="-method 3 -blake3"),
    Layout(options="-method x0,0ci1,1m -whirlpool"),
    Layout(options="-method x0,7ci1 -nochecksum"),
    Layout(options="-method 1", encrypted=True),
    Layout("a_??.zpaq", "-method 1"),
]
BLOCK_START = re.compile(rb"7kSt\xA0\x31\x83\xD3.{10,}?jDC\d{14}([cdhi])", re.S)
SALT_SIZE = 32
READ_LIMIT = 20


def make_trees(rng):
    first = {"empty": b"", "text": random_text(rng, 900), "sub/random": rng.randbytes(200), "zeros": bytes(300)}
    second = first | {"text": random_text(rng, 700), "sub/copy": first["sub/random"]}
    third = {name: content for name, content in second.items() if name != "zeros"} | {"late": random_text(rng, 500)}
    return first, second, third, third | {"text": random_text(rng, 600), "last": rng.randbytes(100)}


def listed_files(outcome):
    """The date, size and name in each line of a terse listing."""
    return re.findall(r"^(\S+ \S+) +\S+ +([\d.]+) .* (src/.*)$", outcome.output, re.M)


def dumped_records(outcome):
    return re.findall(r"(?:^.* src/| SHA1 ).*$", outcome.output, re.M)


@dataclasses.dataclass(repr=False)
class Original:
    layout: Layout
    trees: list  # of its versions
    next_tree: dict
    parts: dict  # the bytes by file name
    listings: list  # by version
    dump: list
    block_starts: list
    whole_cuts: set  # the lengths at which it is a well-formed shorter archive

    def __repr__(self):
        return str(self.layout)


def make_original(folder, seed, layout):
    *trees, next_tree = make_trees(random.Random(seed))
    site = Site(folder, layout)
    site.add_versions(trees)
    twin = Site(folder / "twin", dataclasses.replace(layout, encrypted=False))
    twin.add_versions(trees)
    salt = SALT_SIZE if layout.encrypted else 0
    plain_stream = b"".join(read_tree(twin.store).values())
    blocks = [(match.start() + salt, match[1]) for match in BLOCK_START.finditer(plain_stream)]
    whole_cuts = {salt} | {end for (_, kind), (end, _) in zip(blocks, blocks[1:]) if kind in b"hi"}
    listings = [listed_files(site.read("l", "-terse", "-until", str(version + 1))) for version in range(len(trees))]
    dump = dumped_records(site.read("dump"))
    require(all(listings) and dump, "the campaign cannot read the listings")
    block_starts = [start for start, _ in blocks]
    return Original(layout, trees, next_tree, read_tree(site.store), listings, dump, block_starts, whole_cuts)


def choose_damage(rng, original):
    """A length to cut to or None, and masks by the offset of the byte they flip. Block headers get most of it."""
    size = sum(map(len, original.parts.values()))
    start = rng.choice(original.block_starts)
    kind = rng.randrange(10)
    if kind < 3:
        return [rng.randrange(size), start, max(0, start + rng.randint(-25, 25))][kind], {}
    if kind == 3:
        offsets = rng.sample(range(size), rng.randint(2, 6))
    elif kind < 7:
        offsets = [rng.randrange(size)]
    else:
        offsets = [(start + rng.randint(-26, 78)) % size]
    return None, {offset: rng.choice([1 << rng.randrange(8), rng.randint(1, 255)]) for offset in offsets}


def damaged_parts(original, length, flips):
    stream = bytearray(b"".join(original.parts.values())[:length])
    for offset, mask in flips.items():
        stream[offset] ^= mask
    parts = {}
    for name, content in original.parts.items():
        if stream or not parts:
            parts[name], stream = bytes(stream[:len(content)]), stream[len(content):]
    return parts


def restore_versions(site, count):
    return [site.extract("-until", str(version + 1), limit=READ_LIMIT) for version in range(count)]


def judge_readers(site, original, is_whole_cut, versions):
    """Returns how each command ended."""
    checked = {"build": "sanitized", "limit": READ_LIMIT}
    good_trees = [{}, *original.trees] if is_whole_cut else original.trees[-1:]
    good_listings = [[], *original.listings] if is_whole_cut else original.listings[-1:]
    extraction, files = site.extract(**checked)
    listing = site.read("l", "-terse", **checked)
    dump = site.read("dump", **checked)
    verdicts = {
        "x": (extraction, files in good_trees),
        "l": (listing, listed_files(listing) in good_listings),
        "t": (site.read("t", "-threads", "2", **checked), files in good_trees),
        "dump": (dump, is_whole_cut or dumped_records(dump) == original.dump),
    }
    if "?" not in original.layout.archive:  # p reads a single file, and answers for every version
        is_all_there = [files for _, files in versions] == original.trees
        verdicts["p"] = site.read("p", **checked), is_whole_cut or is_all_there
    for (outcome, files), tree in zip(versions, original.trees):
        require(outcome.status != 0 or is_whole_cut or files == tree, "status 0 with a wrong or missing file", outcome)
    for outcome, is_right in verdicts.values():
        require(outcome.status != 0 or is_right, "status 0 with a wrong or missing file", outcome)
    return [f"{command}: {describe(outcome)}" for command, (outcome, _) in verdicts.items()]


def judge_add(site, original, before):
    outcome = site.add(original.next_tree, 9)
    after = restore_versions(site, len(original.trees))
    for version, tree in enumerate(original.trees):
        # A version that is gone leaves its number to the new one, and -until showed its predecessor.
        files_before, files_after = before[version][1], after[version][1]
        if version > 0 and files_before == before[version - 1][1]:
            continue
        lost = [name for name, content in tree.items() if files_before.get(name) == content != files_after.get(name)]
        require(not lost, f"the add destroyed {lost} of version {version + 1}", outcome)
    extraction, files = site.extract(limit=READ_LIMIT)
    require(outcome.status == 2 or extraction.status != 0 or files == original.next_tree,
            "status 0 with a wrong or missing file in the new version", extraction)
    return f"a: {describe(outcome)}"


def describe(outcome):
    return "time limit" if outcome.status is None else f"status {outcome.status}"


def read_damaged(folder, original, length, flips):
    site = Site(folder, original.layout)
    write_tree(site.store, damaged_parts(original, length, flips))
    versions = restore_versions(site, len(original.trees))
    is_whole_cut = length == 0 or length in original.whole_cuts
    kind = "flipped" if flips else "cut to a well-formed archive" if is_whole_cut else "cut"
    return [kind, *judge_readers(site, original, is_whole_cut, versions), judge_add(site, original, versions)]


def damage_cases(options, in_parallel):
    rng = random.Random(options.seed)
    originals = list(in_parallel((make_original, options.seed, layout) for layout in LAYOUTS))
    for number in range(options.copies):
        original = originals[number % len(originals)]
        yield read_damaged, original, *choose_damage(rng, original)
