"""Adds that are killed or run out of space. The committed versions must restore, and the next add must either work or
name the part that is in its way, and work once the unfinished version is gone."""

import collections
import contextlib
import functools
import random
import re
import signal
import subprocess
import time

from harness import PROGRAMS, Layout, Site, launch, random_text, read_tree, require, run, write_tree

SMALL_BLOCKS = "-method 10"
LAYOUTS = [
    Layout(archive, f"{options} {SMALL_BLOCKS}", command, encrypted)
    for command, archive, options in [
        ("a", "a.zpaq", ""),
        ("a", "a_??.zpaq", ""),
        ("a", "a_??.zpaq", "-chunk 700KB"),
        ("a", "a_??.zpaq", "-index store/index.zpaq"),
        ("append", "a.zpaq", ""),
        ("backup", "a.zpaq", ""),
    ]
    for encrypted in (False, True)
]
# Each add is tried as the archive's first, and behind two versions.
SITUATIONS = [(layout, committed) for committed in (2, 0) for layout in LAYOUTS]
CHANGING_CALLS = "write,pwrite64,fsync,fdatasync,ftruncate,rename,unlink"
PAGE = 4096


@functools.cache
def make_trees(seed):
    """Two small versions, the one that is interrupted, and the next, which shares most of its data."""
    rng = random.Random(seed)
    first = {"empty": b"", "text": random_text(rng, 30000), "sub/random": rng.randbytes(50000)}
    second = first | {"text": random_text(rng, 40000), "sub/copy": first["sub/random"]}
    third = {"big": rng.randbytes(2200000), "text": random_text(rng, 200000), "sub/copy": first["sub/random"]}
    # Enough records for more than one i block.
    third |= {f"many/{'n' * 200}{number}": rng.randbytes(20) for number in range(70)}
    return first, second, third, third | {"text": random_text(rng, 1000), "new": rng.randbytes(10000)}


def names(outcome, file):
    """Whether the complaint, as opposed to the heading above it, names the file."""
    return re.search(rf"(error: .*{re.escape(file.name)}|{re.escape(file.name)}: archive exists)", outcome.output)


class Attempt:
    """An archive with its committed versions, ready for the add that is to be interrupted."""

    def __init__(self, folder, seed, layout, committed):
        *small, self.interrupted, self.next = make_trees(seed)
        self.committed = small[:committed]
        self.site = Site(folder, layout)
        self.site.add_versions(self.committed)
        self.old_files = set(self.site.store.iterdir())
        write_tree(folder / "src", self.interrupted)
        self.command = [PROGRAMS["plain"], *layout.adding(3)]

    def launch(self, *launcher, **how):
        return launch(self.site.folder, [*launcher, *self.command], **how)

    def judge(self, reported_success):
        site = self.site
        site.require_versions(self.committed)
        outcome, files = site.extract()
        was_committed = files == self.interrupted
        require(was_committed or not reported_success, "the add reported a version that is not there", outcome)
        # append announces its version before it writes it: what it leaves is a cut archive, to be reported as such.
        if self.committed and site.layout.command != "append":
            require(outcome.status == 0 and files in (self.committed[-1], self.interrupted), "half a version", outcome)

        recovery = self.add_next()
        site.require_versions(self.committed + [self.interrupted] * (was_committed and recovery == "works"))
        outcome, files = site.extract()
        require(outcome.status == 0 and files == self.next, "the next version does not restore", outcome)
        self.require_sound()
        return f"{'committed' if was_committed else 'not committed'}, the next add {recovery}"

    def add_next(self):
        site = self.site
        # A backup that was killed leaves its pid file, and -space is the way past that.
        adding = functools.partial(site.add, self.next, 4, *["-space"] * (site.layout.command == "backup"))
        outcome = adding()
        if outcome.status == 0:
            return "works"
        archives = set(site.store.glob("*.zpaq"))
        unfinished = archives - self.old_files
        require(outcome.status == 2 and any(names(outcome, file) for file in unfinished or archives),
                "the next add neither works nor names the part", outcome)
        for file in unfinished:
            file.unlink()
        if not unfinished:
            site.read("trim", "-kill")
        outcome = adding()
        require(outcome.status == 0, "the add still fails without the unfinished version", outcome)
        return "names the part"

    def require_sound(self):
        layout = self.site.layout
        check = layout.reading("t")
        if layout.command == "backup":
            check = ["testbackup", f"store/{layout.archive}", "-verify", "-paranoid", *layout.key]
        outcome = run(self.site.folder, check)
        require(outcome.status == 0, "the archive fails its test after the next add", outcome)


def rehearse(folder, seed, layout, committed):
    """What an undisturbed add does: its files, how often its main thread makes each call on them, and its growth."""
    attempt = Attempt(folder, seed, layout, committed)
    store = attempt.site.store
    size_before = sum(map(len, read_tree(store).values()))
    outcome = attempt.launch("strace", "-y", "-o", "trace", "-e", f"trace={CHANGING_CALLS}")
    require(outcome.status == 0, "an undisturbed add failed", outcome)
    call_on_store = rf'^(\w+)\((?:\d+<{re.escape(str(folder))}/|")(store[^>"]*)'
    calls = re.findall(call_on_store, (folder / "trace").read_text(), re.M)
    files = {file for _, file in calls} | {f"store/{name}" for name in read_tree(store)}
    growth = sum(map(len, read_tree(store).values())) - size_before
    return sorted(files), collections.Counter(call for call, _ in calls), growth


def kill_at_call(folder, seed, layout, committed, files, call, number):
    attempt = Attempt(folder, seed, layout, committed)
    paths = [word for file in files for word in ("-P", file, "-P", str(folder / file))]
    outcome = attempt.launch("strace", "-o", "/dev/null", *paths, "-e", f"inject={call}:signal=KILL:when={number}")
    require(outcome.status == -signal.SIGKILL, "the add was not killed", outcome)
    return attempt.judge(reported_success=False)


def kill_in_time(folder, seed, layout, committed, share):
    """Kills the add after that share of the time that it took just before; earlier, should it end too soon."""
    attempt = Attempt(folder / "timing", seed, layout, committed)
    start = time.monotonic()
    attempt.launch()
    delay = share * (time.monotonic() - start)
    for number in range(30):
        attempt = Attempt(folder / str(number), seed, layout, committed)
        if attempt.launch(limit=delay * 0.8**number).status is None:
            return attempt.judge(reported_success=False)
    require(False, "the add was not killed")


@contextlib.contextmanager
def tmpfs(folder):
    folder.mkdir(parents=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "campaign", folder], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", folder], check=True)


def fill_disk(folder, seed, layout, committed, free_bytes):
    with tmpfs(folder / "store"):
        attempt = Attempt(folder, seed, layout, committed)
        filler = folder / "store/filler"
        launch(folder, ["dd", "if=/dev/zero", f"of={filler}", "bs=1M"])
        with filler.open("r+b") as file:
            file.truncate(filler.stat().st_size - free_bytes // PAGE * PAGE)
        # Without -space the add might refuse before it starts.
        attempt.command.append("-space")
        outcome = attempt.launch()
        require(outcome.status in (0, 2), "a full disk is no error", outcome)
        filler.unlink()
        return f"status {outcome.status}, {attempt.judge(reported_success=outcome.status == 0)}"


def kill_cases(options, in_parallel):
    """A kill before every call with which the main thread, which commits, changes the store; and kills by the clock."""
    rehearsals = in_parallel((rehearse, options.seed, *situation) for situation in SITUATIONS)
    for situation, (files, counts, _) in zip(SITUATIONS, rehearsals):
        for call, count in counts.items():
            for number in range(1, count + 1):
                yield kill_at_call, options.seed, *situation, files, call, number
    rng = random.Random(options.seed)
    for number, rank in enumerate(rng.sample(range(options.kills), options.kills)):
        yield kill_in_time, options.seed, *SITUATIONS[number % len(SITUATIONS)], (rank + 1) / options.kills


def full_disk_cases(options, in_parallel):
    """The space ends at once, somewhere in the data, and at the last pages: in the journal, the index or a list."""
    rng = random.Random(options.seed)
    rehearsals = in_parallel((rehearse, options.seed, *situation) for situation in SITUATIONS)
    for situation, (_, _, growth) in zip(SITUATIONS, rehearsals):
        for free_bytes in (0, rng.randrange(growth), growth - PAGE, growth, growth + PAGE):
            yield fill_disk, options.seed, *situation, free_bytes
