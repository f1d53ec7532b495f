# qlxkv_rollout_summary: at the end of a playbook run, one line per host and scanner from
# the reports of the qlxkv_flash role: serial number, firmware before and after, result
# (with the full result code and description of a failure). It is a callback, not a last
# play, because a rollout in batches that stops on failures skips every later play.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: qlxkv_rollout_summary
type: aggregate
short_description: Summary of a scanner firmware rollout by the qlxkv_flash role
description:
  - Collects the qlxkv_flash_report fact of every host and prints it after the play recap.
requirements:
  - enabled in ansible.cfg (callbacks_enabled = qlxkv_rollout_summary)
"""

from ansible.plugins.callback import CallbackBase

REPORT = "qlxkv_flash_report"


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "qlxkv_rollout_summary"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super().__init__()
        self.reports = {}
        self.failures = {}  # the first failure of a host, for hosts without a scanner report

    def v2_runner_on_ok(self, result):
        facts = result._result.get("ansible_facts") or {}
        if REPORT in facts:
            self.reports[result._host.get_name()] = facts[REPORT]

    def v2_runner_on_failed(self, result, ignore_errors=False):
        if not ignore_errors:
            self.failures.setdefault(result._host.get_name(), "%s: %s" % (
                result._task.get_name(), result._result.get("msg", "failed")))

    def v2_runner_on_unreachable(self, result):
        self.failures.setdefault(result._host.get_name(), "unreachable: %s" % result._result.get("msg", ""))

    def v2_playbook_on_stats(self, stats):
        hosts = sorted(set(stats.processed) | set(self.reports))
        if not self.reports:
            return
        self._display.banner("QLXKV FLASH SUMMARY")
        self._display.display("%-20s %-16s %-14s %-10s %-10s %s" % (
            "host", "scanner", "serial", "before", "after", "result"))
        for host in hosts:
            records = self.reports.get(host)
            if not records:
                self._display.display("%-20s %s" % (host, "failed before its scanners: " + self.failures[host]
                                                     if host in self.failures else "no scanner"))
                continue
            for r in records:
                outcome = r["result"]
                if outcome == "failed":
                    outcome = "failed code %s: %s" % (r["code"], r["description"])
                elif r.get("sections"):
                    outcome += " (sections %s)" % ",".join(str(s) for s in r["sections"])
                self._display.display("%-20s %-16s %-14s %-10s %-10s %s" % (
                    host, r["scanner"], r["serial"], r["firmware_before"], r["firmware_after"], outcome))
        totals = {}
        for records in self.reports.values():
            for r in records:
                totals[r["result"]] = totals.get(r["result"], 0) + 1
        self._display.display("scanners: " + ", ".join("%s=%d" % kv for kv in sorted(totals.items())))
