#!/usr/bin/python3
# qlxkv_flash: runs QLXKVFlash in a scanner's working folder on the managed host and turns
# what the run leaves behind (screen, exit status, the run's events) into a task result.
# The exit status keeps only 8 bits of the result code, so the full code and its
# description are taken from the run-failed event that the run appends to the event file.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: qlxkv_flash
short_description: Query a point-of-sale scanner or run a firmware update with QLXKVFlash
description:
  - C(action=query) asks the scanner its serial number (C(-s)) and firmware number (C(-f)).
    It only reads, so it also runs in check mode.
  - C(action=run) starts a full run as the working folder's qlxflash.ini asks for it (push,
    pull), reads the full result code and description from the run's events and reports
    C(changed) when sections were written or files pulled. In check mode nothing is run.
options:
  program:
    description: Path of the QLXKVFlash program.
    type: path
    required: true
  chdir:
    description: The scanner's working folder (qlxflash.ini, catalogue, image).
    type: path
    required: true
  action:
    description: What to do.
    type: str
    choices: [query, run]
    default: query
  prefix:
    description: QLXKV_PREFIX for the run (COM port links, registry store, event file);
      empty keeps the environment's, else ~/.qlxkv.
    type: str
    default: ""
  environment:
    description: Further environment variables for the run.
    type: dict
    default: {}
  pull_files:
    description: Names of the files that the run pulls into the working folder.
    type: list
    elements: str
    default: []
author: QLXKVFlash maintainers
"""

RETURN = r"""
serial: {description: serial number (query), type: str, returned: query}
firmware: {description: firmware number as the scanner reports it (query), type: str, returned: query}
code: {description: the run's full result code, 0 on success, type: int, returned: always}
description: {description: the catalogue's description of a failing code, type: str, returned: on failure}
sections: {description: flash sections erased and written (on failure, begun), type: list, returned: run}
pulled: {description: files of pull_files that the run created, type: list, returned: run}
"""

import json
import os
import re
import subprocess

from ansible.module_utils.basic import AnsibleModule

RUN_SUCCEEDED = "0x00000005"
RUN_FAILED = "0xC0000006"
# What each query prints. The firmware number is the part number's text after its dash
# ("Part number reply: 497-3100200"), or, from the older identification, "Firmware number".
QUERIES = (("serial", "-s", (re.compile(r"Serial number: *(\S+)"),)),
           ("firmware", "-f", (re.compile(r"Firmware number: *(\S+)"),
                               re.compile(r"Part number reply: *(?:[^-\s]*-)?(\S+)"))))
SECTION_WRITTEN = re.compile(r"Section (\d+): erasing and writing")
SCREEN_CODE = re.compile(r"Error code = (\d+)\.")
SCREEN_DESCRIPTION = re.compile(r"Error description = (.*)\.\s*$", re.MULTILINE)


def event_file(env):
    prefix = env.get("QLXKV_PREFIX") or os.path.join(os.path.expanduser("~"), ".qlxkv")
    return os.path.join(prefix, "eventlog", "Application.jsonl")


def file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def events_since(path, offset):
    """Events appended to the event file after offset, oldest first."""
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            lines = f.read().decode("utf-8", "replace").splitlines()
    except OSError:
        return []
    events = []
    for line in lines:
        try:
            events.append(json.loads(line))
        except ValueError:
            continue
    return events


def outcome(events, rc, output):
    """(code, description) of one run: its last run-end event, else the screen, else the exit status."""
    for event in reversed(events):
        if event.get("eventId") == RUN_SUCCEEDED:
            return 0, ""
        if event.get("eventId") == RUN_FAILED:
            strings = [s or "" for s in event.get("strings", [])]
            if len(strings) >= 3 and strings[1].isdigit():
                return int(strings[1]), strings[2]
    code = SCREEN_CODE.search(output)
    description = SCREEN_DESCRIPTION.search(output)
    if code:
        return int(code.group(1)), description.group(1) if description else ""
    return rc, "" if rc == 0 else "no event and no error code on screen; exit status %d" % rc


def run_tool(module, argv, env):
    mark = file_size(event_file(env))
    process = subprocess.run(argv, cwd=module.params["chdir"], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, check=False)
    output = process.stdout.decode("utf-8", "replace")
    code, description = outcome(events_since(event_file(env), mark), process.returncode, output)
    return code, description, process.returncode, output


def query(module, env):
    result = {"changed": False, "code": 0}
    for name, option, patterns in QUERIES:
        code, description, rc, output = run_tool(module, [module.params["program"], option], env)
        found = next((m for m in (p.search(output) for p in patterns) if m), None)
        if code != 0 or not found:
            module.fail_json(msg="%s query failed: %d %s" % (name, code, description), code=code,
                             description=description, rc=rc, stdout=output, **result)
        result[name] = found.group(1)
    module.exit_json(**result)


def run(module, env):
    chdir = module.params["chdir"]
    wanted = module.params["pull_files"]
    if module.check_mode:
        module.exit_json(changed=True, code=0, sections=[], pulled=[],
                         msg="would run QLXKVFlash in %s" % chdir)
    code, description, rc, output = run_tool(module, [module.params["program"], "-v"], env)
    sections = sorted({int(n) for n in SECTION_WRITTEN.findall(output)})
    pulled = [name for name in wanted if os.path.isfile(os.path.join(chdir, name))]
    result = {"code": code, "description": description, "rc": rc, "sections": sections,
              "pulled": pulled, "stdout": output}
    if code != 0:
        # The sections are those begun: a section is announced before its erase.
        module.fail_json(msg="QLXKVFlash failed: %d %s" % (code, description), **result)
    module.exit_json(changed=bool(sections or pulled), **result)


def main():
    module = AnsibleModule(
        argument_spec={
            "program": {"type": "path", "required": True},
            "chdir": {"type": "path", "required": True},
            "action": {"type": "str", "choices": ["query", "run"], "default": "query"},
            "prefix": {"type": "str", "default": ""},
            "environment": {"type": "dict", "default": {}},
            "pull_files": {"type": "list", "elements": "str", "default": []},
        },
        supports_check_mode=True,
    )
    env = dict(os.environ)
    env.update({k: str(v) for k, v in module.params["environment"].items()})
    if module.params["prefix"]:
        env["QLXKV_PREFIX"] = module.params["prefix"]
    {"query": query, "run": run}[module.params["action"]](module, env)


if __name__ == "__main__":
    main()
