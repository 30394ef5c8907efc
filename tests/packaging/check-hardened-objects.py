#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that every object that goes into the shipped programs was compiled with Debian's
hardening flags, library by library, so that a library the build forgets cannot hide behind
the others in the programs' symbol tables.

The objects are those Ninja links into the programs, directly or through the static libraries
of this build. The flags are what dpkg-buildflags gives (CPPFLAGS and CXXFLAGS, without the
optimisation and debug levels, which the build type keeps), asked here again rather than
taken from the build. Each object must then
  - have been compiled by a command (compile_commands.json) that holds every one of them, and
  - say so itself: the compiler records its code-generation options in the object's debug
    information (DW_AT_producer), which must name the stack protector and the other
    hardening options of the set. Objects built without debug information are checked by
    their commands alone.

Usage: check-hardened-objects.py BUILD_DIR SOURCE_DIR BUILD_TYPE PROGRAM...
"""
import json
import os
import re
import shlex
import subprocess
import sys


def fail(message):
    print("FAIL: " + message, file=sys.stderr)


def debian_flags(source_dir, build_type):
    env = dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+bindnow")
    flags = []
    for kind in ("CPPFLAGS", "CXXFLAGS"):
        out = subprocess.run(["dpkg-buildflags", "--get", kind], cwd=source_dir, env=env, check=True,
                             capture_output=True, text=True).stdout
        flags += shlex.split(out)
    flags = [f for f in flags if not re.fullmatch(r"-(g|O[0-9s]?)", f)]
    if build_type == "Debug":  # fortification needs the optimiser, and the build leaves it out
        flags = [f for f in flags if not f.startswith("-D_FORTIFY_SOURCE")]
    return flags


def linked_objects(build_dir, programs):
    """The objects Ninja links into the programs, their static libraries' included."""
    out = subprocess.run(["ninja", "-C", build_dir, "-t", "inputs"] + programs, check=True,
                         capture_output=True, text=True).stdout
    inputs = [line.strip() for line in out.splitlines()]
    objects = sorted({os.path.normpath(os.path.join(build_dir, i)) for i in inputs if i.endswith(".o")})
    libraries = sorted({i for i in inputs if i.endswith(".a") and not os.path.isabs(i)})
    return objects, libraries


def library_objects(build_dir, library):
    """The objects Ninja archives into one static library of the build."""
    out = subprocess.run(["ninja", "-C", build_dir, "-t", "query", library], check=True,
                         capture_output=True, text=True).stdout
    objects = set()
    inputs = False
    for line in out.splitlines():
        if line.strip().endswith(":"):  # "input: RULE" starts the inputs, "outputs:" ends them
            inputs = False
        if line.strip().startswith("input:"):
            inputs = True
            continue
        path = line.strip().lstrip("|").strip()
        if inputs and path.endswith(".o"):
            objects.add(os.path.normpath(os.path.join(build_dir, path)))
    return objects


def compile_commands(build_dir):
    """Each object's compile command, split into arguments, by the object's path."""
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for entry in entries:
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        output = entry.get("output")
        if output is None and "-o" in args:
            output = args[args.index("-o") + 1]
        if output is None:
            continue
        commands[os.path.normpath(os.path.join(entry["directory"], output))] = args
    return commands


def producer(obj):
    """The options the compiler recorded in the object, or None without debug information."""
    out = subprocess.run(["readelf", "--string-dump=.debug_str", obj], capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.search(r"\]\s+(GNU C\S* .*)$", line)
        if m:
            return m.group(1)
    return None


def main():
    build_dir, source_dir, build_type = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    programs = sys.argv[4:]
    flags = debian_flags(source_dir, build_type)
    # The options the compiler keeps in the object: those that change the code it makes.
    recorded = [f for f in flags if re.match(r"-f(stack-protector|stack-clash-protection|cf-protection)", f)]
    if not any(f.startswith("-fstack-protector") for f in recorded):
        fail("dpkg-buildflags names no stack protector: %s" % " ".join(flags))
        return 1
    objects, libraries = linked_objects(build_dir, programs)
    commands = compile_commands(build_dir)
    failures = 0
    # Every library of the build that the programs link brings its objects into the check.
    for library in libraries:
        own = library_objects(build_dir, library)
        if not own or not own <= set(objects):
            fail("%s: its objects are not all among those checked" % library)
            failures += 1
    without_debug = 0
    for obj in objects:
        name = os.path.relpath(obj, build_dir)
        args = commands.get(obj)
        if args is None:
            fail("%s: no compile command in compile_commands.json" % name)
            failures += 1
            continue
        missing = [f for f in flags if f not in args]
        if missing:
            fail("%s compiled without %s" % (name, " ".join(missing)))
            failures += 1
        options = producer(obj)
        if options is None:
            without_debug += 1
            continue
        absent = [f for f in recorded if f not in options.split()]
        if absent:
            fail("%s: the object was made without %s (it records: %s)" % (name, " ".join(absent), options))
            failures += 1
    print("%d objects of %d libraries and %d programs checked for %s%s" % (
        len(objects), len(libraries), len(programs), " ".join(flags),
        "; %d without debug information, checked by their commands only" % without_debug if without_debug else ""))
    if len(objects) == 0:
        fail("no objects found")
        failures += 1
    if failures:
        print("%d failure(s)" % failures, file=sys.stderr)
        return 1
    print("hardened objects: checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
