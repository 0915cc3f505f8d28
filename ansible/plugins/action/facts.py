# kestrel.router.facts: every module's values as facts.
from __future__ import annotations

from ansible_collections.kestrel.router.plugins.plugin_utils.kestrel import (
    KestrelAction, KestrelError)


class ActionModule(KestrelAction):
    ARGS = {"secrets": {"type": "bool", "default": False}}

    def kestrel_run(self, args, task_vars):
        cmd = ["show", "--all", "--json"] + (["--secrets"] if args["secrets"] else [])
        rc, data, err = self.kestrel_json(cmd, secret=args["secrets"])
        if rc != 0 or not isinstance(data, dict):
            raise KestrelError("kestrel show failed: %s" % self.said(err))
        result = {
            "changed": False,
            "ansible_facts": {
                "kestrel": data["modules"],
                "kestrel_profile": data["profile"],
                "kestrel_revision": data["revision"],
                "kestrel_pending": data["pending"],
            },
        }
        if args["secrets"]:
            # The facts hold secrets: kept for the play, never shown.
            result["_ansible_no_log"] = True
        return result
