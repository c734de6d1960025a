#!/usr/bin/env python3
"""Fails when an object of the player's libraries builds a value before entry.

The player sets up its process-wide values in one explicit, ordered step
called first from main; a global built by a constructor at static
initialisation would depend on the order in which the run time visits files.
GCC gives every object with static-initialisation work a function named
_GLOBAL__sub_I_<file>. That is still allowed when all it does is register the
destructors of constant-initialised globals (what `constinit` proves), so
this reads the code of those functions: any write to memory other than the
stack or a guard variable, or any call other than __cxa_atexit and the
object's own initialisation helpers, is a dynamic initialiser. Such an object
fails the check unless the allow list names its source with a reason, and an
allow-list line whose object no longer needs one fails it too, so the list
only ever shrinks.

Usage: StaticInitCheck.py --objdump PATH --objects LIST [--allow ALLOW_LIST]
"""
import argparse
import os
import re
import subprocess
import sys

INIT_FUNCTION = re.compile(r"^(_GLOBAL__sub_I_|__static_initialization_and_destruction|__cxx_global_var_init)")
FUNCTION_HEADER = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSTRUCTION = re.compile(r"^\s+[0-9a-f]+:\t((?:(?:rep[a-z]*|lock|notrack|bnd|data16|cs|ds) )*\S+)\s*(.*?)(?:\s+#.*)?$")
RELOCATION = re.compile(r"^\s+[0-9a-f]+: R_\S+\t(.+?)(?:[-+]0x[0-9a-f]+)?$")
# Instructions whose last operand is read, not written.
READS_ONLY = re.compile(r"^(cmp|test|push|bt|ucomis|comis|prefetch|nop|call|jmp|j[a-z]+$)")
ALLOWED_CALLS = {"__cxa_atexit"}


def source_name(object_path):
    """The object's source, relative to the source or build folder."""
    name = os.path.normpath(object_path.split(".dir/", 1)[-1])
    return name[:-2] if name.endswith(".o") else name


def batch_sources(object_path):
    """The sources a unity batch's object was compiled from (none for a plain object)."""
    if not object_path.endswith(".o") or "/Unity/" not in object_path:
        return []
    try:
        with open(object_path[:-2], encoding="utf-8") as batch:
            found = re.findall(r'^#include "([^"]+)"', batch.read(), re.MULTILINE)
    except OSError:
        return []
    root = os.path.commonpath(found) if len(found) > 1 else os.path.dirname(found[0]) if found else ""
    return [os.path.relpath(f, os.path.dirname(root)) for f in found]


def read_allow_list(path):
    allowed = {}
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            source, separator, reason = line.partition(" | ")
            if not separator or not reason.strip():
                sys.exit(f"{path}:{number}: expected 'source | reason'")
            allowed[source.strip()] = reason.strip()
    return allowed


def objects_with_initialisers(objdump, objects):
    """The objects whose symbol table has a _GLOBAL__sub_I_ function."""
    found = []
    for start in range(0, len(objects), 200):
        batch = objects[start:start + 200]
        table = subprocess.run([objdump, "-t", *batch], check=True, capture_output=True, text=True).stdout
        current = None
        for line in table.splitlines():
            if line.endswith(":     file format elf64-x86-64"):
                current = line.split(":     file format", 1)[0]
            elif current is not None and "_GLOBAL__sub_I_" in line and current not in found:
                found.append(current)
    return found


def last_operand(operands):
    depth = 0
    for index in range(len(operands) - 1, -1, -1):
        character = operands[index]
        if character == ")":
            depth += 1
        elif character == "(":
            depth -= 1
        elif character == "," and depth == 0:
            return operands[index + 1:]
    return operands


def dynamic_work(objdump, object_path):
    """What the object's initialisation functions do beyond registering destructors."""
    listing = subprocess.run([objdump, "-dr", "-C", "--no-show-raw-insn", object_path],
                             check=True, capture_output=True, text=True).stdout
    findings = []
    function = None
    instruction = None
    for line in listing.splitlines():
        header = FUNCTION_HEADER.match(line)
        if header:
            function = header.group(1) if INIT_FUNCTION.match(header.group(1)) else None
            instruction = None
            continue
        if function is None:
            continue
        relocation = RELOCATION.match(line)
        if relocation and instruction is not None:
            mnemonic, operands = instruction
            target = relocation.group(1)
            if mnemonic.startswith(("call", "jmp")):
                if target not in ALLOWED_CALLS and not INIT_FUNCTION.match(target):
                    findings.append(f"calls {target}")
            elif not READS_ONLY.match(mnemonic) and "(%rip)" in last_operand(operands):
                if not target.startswith("guard variable for"):
                    findings.append(f"writes {target}")
            instruction = None
            continue
        decoded = INSTRUCTION.match(line)
        if not decoded:
            continue
        mnemonic, operands = decoded.group(1), decoded.group(2)
        instruction = (mnemonic, operands)
        destination = last_operand(operands)
        if mnemonic.startswith(("call", "jmp")) and operands.startswith("*"):
            findings.append(f"calls through a pointer ({mnemonic} {operands})")
        elif mnemonic.startswith(("rep stos", "rep movs", "stos", "movs ")):
            findings.append(f"fills memory ({mnemonic})")
        elif (not READS_ONLY.match(mnemonic) and "(" in destination and "(%rip)" not in destination
              and "(%rsp" not in destination and "(%rbp" not in destination):
            findings.append(f"writes through a register ({mnemonic} {operands})")
    return findings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--objects", required=True)
    parser.add_argument("--allow")
    arguments = parser.parse_args()

    with open(arguments.objects, encoding="utf-8") as lines:
        objects = [line.strip() for line in lines if line.strip()]
    allowed = read_allow_list(arguments.allow) if arguments.allow else {}
    missing = [path for path in objects if not os.path.isfile(path)]
    if missing:
        sys.exit(f"{len(missing)} objects are not built (first: {missing[0]}); build the player before running the check")

    failures = []
    dynamic = set()
    for object_path in objects_with_initialisers(arguments.objdump, objects):
        findings = dynamic_work(arguments.objdump, object_path)
        if not findings:
            continue
        source = source_name(object_path)
        dynamic.add(source)
        if source not in allowed:
            shown = "; ".join(dict.fromkeys(findings))
            batch = batch_sources(object_path)
            if batch:
                source += f" (a batch of {', '.join(batch)})"
            failures.append(f"{source}: built before entry ({shown}). Make the global constant-initialised "
                            "(prove it with constinit), build it on first use, or give it to InitializeEngineGlobals.")
    for source in sorted(set(allowed) - dynamic):
        failures.append(f"{source}: on the allow list but needs no start-up code any more; remove its line.")

    print(f"{len(objects)} objects read; {len(dynamic)} with dynamic initialisers, all allowed."
          if not failures else "\n".join(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
