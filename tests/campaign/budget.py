"""Archives whose every block declares larger arrays (hh, hm, ph and pm all set to one value of 20 to 34), alone and
with a jump of its programs turned into a loop. A block earns its work by its bytes and not by its declarations, so
no reader may take much longer than over the sound archive, and t and p must agree."""

import dataclasses
import random
import re
import time

from harness import Layout, Site, random_text, require

SIZES = {"small": 100_000, "16 MB": 16 << 20}
VALUES = range(20, 35)
LONGER = {"t": 10, "x": 10, "l": 10, "p": 30}  # seconds beyond the sound archive's
TAG = b"7kSt\xA0\x31\x83\xD3\x8C\xB2\x28\xB0\xD3zPQ"
COMPONENT_LENGTHS = {1: 2, 2: 3, 3: 2, 4: 3, 5: 4, 6: 6, 7: 6, 8: 3, 9: 5}
SHORT_JUMPS = {39, 47, 63}  # jt, jf and jmp, with an offset in the next byte


@dataclasses.dataclass(repr=False)
class Original:
    layout: Layout
    name: str
    tree: dict
    archive: bytes
    seconds: dict  # how long each command takes over it

    def __repr__(self):
        return self.name


def timed_reads(site, archive, limits):
    """Each command's outcome and time, x's with the files."""
    (site.store / "a.zpaq").write_bytes(archive)
    results = {}
    for command, limit in limits.items():
        start = time.monotonic()
        if command == "x":
            outcome, files = site.extract(limit=limit)
        else:
            outcome, files = site.read(command, "-threads", "2", limit=limit), None
        results[command] = outcome, files, time.monotonic() - start
    return results


def make_original(folder, seed, level, size_name):
    site = Site(folder, Layout(options=f"-method {level}"))
    tree = {"text": random_text(random.Random(seed), SIZES[size_name])}
    site.add_versions([tree])
    archive = (site.store / "a.zpaq").read_bytes()
    reads = timed_reads(site, archive, dict.fromkeys(LONGER, 600))
    require(all(outcome.status == 0 for outcome, _, _ in reads.values()), "the sound archive fails")
    seconds = {command: elapsed for command, (_, _, elapsed) in reads.items()}
    return Original(site.layout, f"level {level}, {size_name}", tree, archive, seconds)


def instruction_length(op):
    return 3 if op == 255 else 2 if op % 8 == 7 else 1


def first_jump_offset(stream, start, end):
    """Where the offset byte of the first short jump between start and end lies, if there is one."""
    position = start
    while position < end - 1:
        if stream[position] in SHORT_JUMPS:
            return position + 1
        position += instruction_length(stream[position])
    return None


def stored_post_processor(stream, segment):
    """Start and end of the program that a stored block's first segment carries in the clear, or None."""
    name_end = stream.index(0, segment + 1)
    comment_end = stream.index(0, name_end + 1)
    data = comment_end + 2 + 4  # the reserved byte, then the length of the first stored piece
    if stream[segment] != 1 or stream[data] != 1:
        return None
    length = stream[data + 1] | stream[data + 2] << 8
    return data + 3, data + 3 + length


def loop_offset(stream, level_at):
    """Where a changed byte turns a jump of the block's context program, or of a post-processor in the clear, into a
    jump to itself."""
    header_end = level_at + 4 + (stream[level_at + 2] | stream[level_at + 3] << 8)
    position = level_at + 9
    for _ in range(stream[level_at + 8]):
        position += COMPONENT_LENGTHS.get(stream[position], 1)
    found = first_jump_offset(stream, position + 1, header_end - 1)
    if found is None and stream[level_at + 8] == 0:
        program = stored_post_processor(stream, header_end)
        found = program and first_jump_offset(stream, *program)
    return found


def declaring(archive, value, loop):
    damaged = bytearray(archive)
    for start in (found.end() for found in re.finditer(re.escape(TAG), archive)):
        damaged[start + 4:start + 8] = bytes([value] * 4)  # behind level, type and the header's size
        offset = loop_offset(archive, start) if loop else None
        if offset is not None:
            damaged[offset] = 0xFE
    return bytes(damaged)


def read_declaring(folder, original, value, loop):
    site = Site(folder, original.layout)
    limits = {command: original.seconds[command] + longer for command, longer in LONGER.items()}
    reads = timed_reads(site, declaring(original.archive, value, loop), limits)
    for command, (outcome, files, _) in reads.items():
        require(outcome.status is not None, f"{command} took long over the blocks", outcome)
        require(files is None or outcome.status != 0 or files == original.tree, "status 0 with a wrong file", outcome)
    require(reads["t"][0].status == reads["p"][0].status, "t and p differ", reads["p"][0])
    case = f"{original}, {value}{' and a loop' if loop else ''}"
    return [f"{case}: t status {reads['t'][0].status}",
            *(f"{command}: status {outcome.status}" for command, (outcome, _, _) in reads.items())]


def budget_cases(options, in_parallel):
    kinds = [(level, size_name) for size_name in SIZES for level in range(6)]
    originals = list(in_parallel((make_original, options.seed, *kind) for kind in kinds))
    for original in originals:
        for value in VALUES:
            for loop in (False, True):
                yield read_declaring, original, value, loop
