"""What the campaigns share: running the program, trees of files, and archives in their several layouts."""

import dataclasses
import os
import pathlib
import shutil
import subprocess
import zlib

TIME_LIMIT = 60
SANITIZER_STATUS = 99
ENVIRONMENT = os.environ | {
    "ASAN_OPTIONS": f"exitcode={SANITIZER_STATUS}:allocator_may_return_null=1:max_allocation_size_mb=1024",
    "UBSAN_OPTIONS": f"exitcode={SANITIZER_STATUS}:print_stacktrace=1",
}
PROGRAMS = {}  # "plain" and "sanitized"


class Finding(Exception):
    """A promise that the program broke."""


@dataclasses.dataclass
class Outcome:
    command: list
    status: int | None  # None: stopped by the time limit
    output: str

    def __str__(self):
        return f"{' '.join(self.command)}: status {self.status}\n{self.output[-1500:]}"


def require(condition, complaint, outcome=""):
    if not condition:
        raise Finding(f"{complaint}\n{outcome}")


def launch(folder, command, limit=TIME_LIMIT):
    """Runs a command, and kills it with SIGKILL when the limit has passed."""
    with subprocess.Popen(command, cwd=folder, env=ENVIRONMENT, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, start_new_session=True) as process:
        try:
            output, _ = process.communicate(timeout=limit)
            return Outcome(command, process.returncode, output.decode(errors="replace"))
        except subprocess.TimeoutExpired:
            process.kill()
            return Outcome(command, None if process.wait() < 0 else process.returncode, "")


def run(folder, arguments, build="plain", limit=TIME_LIMIT):
    outcome = launch(folder, [PROGRAMS[build], *arguments], limit)
    require(outcome.status in (0, 1, 2, None), "crash", outcome)
    return outcome


def random_text(rng, size):
    words = [bytes(rng.choices(b"etaoinshrdlu", k=rng.randint(2, 9))) for _ in range(60)]
    return b" ".join(rng.choices(words, k=size // 3))[:size]


def write_tree(folder, tree):
    """Makes the folder hold exactly these files. Their dates change only with their content."""
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    for name, content in tree.items():
        path = folder / name
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(content)
        os.utime(path, (10**9 + zlib.crc32(content) % 10**8,) * 2)
    for subfolder, _, _ in os.walk(folder):
        os.utime(subfolder, (10**9, 10**9))


def read_tree(folder):
    return {str(path.relative_to(folder)): path.read_bytes() for path in sorted(folder.rglob("*")) if path.is_file()}


@dataclasses.dataclass(frozen=True)
class Layout:
    """One way to keep an archive in the folder store/."""

    archive: str = "a.zpaq"
    options: str = ""  # for add alone
    command: str = "a"
    encrypted: bool = False

    def __str__(self):
        return " ".join([self.command, self.archive, *self.options.split(), *self.key])

    @property
    def key(self):
        return ["-key", "secret"] if self.encrypted else []

    def reading(self, command, *options):
        archive = self.archive.replace(".", "_????????.") if self.command == "backup" else self.archive
        return [command, f"store/{archive}", *options, *self.key]

    def adding(self, day):
        return [self.command, f"store/{self.archive}", "src", *self.options.split(), *self.key,
                "-threads", "2", "-timestamp", f"2024-01-{day:02}_03:04:05"]


@dataclasses.dataclass
class Site:
    """A folder with the files to back up in src/, and their archive in store/."""

    folder: pathlib.Path
    layout: Layout

    def __post_init__(self):
        self.store = self.folder / "store"
        self.store.mkdir(parents=True, exist_ok=True)

    def add(self, tree, day, *options):
        write_tree(self.folder / "src", tree)
        return run(self.folder, [*self.layout.adding(day), *options])

    def add_versions(self, trees):
        for day, tree in enumerate(trees, 1):
            outcome = self.add(tree, day)
            require(outcome.status == 0, "an undisturbed add failed", outcome)

    def read(self, command, *options, **how):
        return run(self.folder, self.layout.reading(command, *options), **how)

    def extract(self, *options, **how):
        """The outcome and the files, named as in src/."""
        shutil.rmtree(self.folder / "out", ignore_errors=True)
        outcome = self.read("x", "-to", "out/", "-threads", "2", *options, **how)
        return outcome, {name.removeprefix("src/"): content for name, content in read_tree(self.folder / "out").items()}

    def require_versions(self, trees):
        for version, tree in enumerate(trees, 1):
            outcome, files = self.extract("-until", str(version))
            require(outcome.status == 0 and files == tree, f"version {version} is lost", outcome)
