# What every kestrel.router action plugin shares: calling kestrel on the
# router through the task's connection, reading its JSON, confirming a
# change over a new connection, and the encrypted backup format.
from __future__ import annotations

import base64
import hashlib
import json
import os
import re
import shlex
import tempfile
import time

from ansible.errors import AnsibleConnectionFailure, AnsibleError
from ansible.module_utils.common.text.converters import to_bytes, to_text
from ansible.plugins.action import ActionBase

KEY_RE = re.compile(r"^[A-Za-z][A-Za-z0-9_]*$")


class KestrelError(Exception):
    """A failure of the task with the text the user reads."""


class KestrelAction(ActionBase):
    """Base of the collection's modules: no module code goes to the router."""

    TRANSFERS_FILES = False
    _requires_connection = True
    ARGS = {}

    def run(self, tmp=None, task_vars=None):
        result = super().run(tmp, task_vars)
        del tmp
        task_vars = task_vars or {}
        valid, args = self.validate_argument_spec(argument_spec=self.ARGS)
        del valid
        path = self._templar.template(task_vars.get("kestrel_path", "kestrel"))
        root = task_vars.get("kestrel_root")
        root = self._templar.template(root) if root else None
        self._base = [to_text(path)] + (["--root", to_text(root)] if root else [])
        self._runs = 0
        try:
            result.update(self.kestrel_run(args, task_vars))
        except KestrelError as e:
            result["failed"] = True
            result["msg"] = str(e)
        result["kestrel_runs"] = self._runs
        return result

    def kestrel_run(self, args, task_vars):
        raise NotImplementedError

    # ---- calling kestrel --------------------------------------------------

    def kestrel(self, args, in_data=None, secret=False):
        """Runs kestrel ARGS on the router; returns (rc, stdout, stderr).

        secret: stdout carries secrets (a backup, facts with secrets), so
        the connection does not log it even at high verbosity."""
        cmd = " ".join(shlex.quote(a) for a in self._base + list(args))
        pc = self._play_context
        no_log = pc.no_log
        if secret:
            pc.no_log = True
        try:
            res = self._low_level_execute_command(
                cmd, sudoable=False, in_data=in_data,
                encoding_errors="surrogate_or_strict")
            self._runs += 1
        finally:
            pc.no_log = no_log
        rc = res.get("rc")
        if rc == 127:
            raise KestrelError("kestrel was not found on the router as %s (set kestrel_path)"
                               % self._base[0])
        return rc, res.get("stdout", ""), res.get("stderr", "")

    @staticmethod
    def first_json(stdout):
        """The JSON value kestrel printed: its one line (service scripts and
        texts for people may print lines of their own around it)."""
        text = to_text(stdout)
        for line in text.splitlines():
            if line[:1] in ("{", "["):
                try:
                    return json.loads(line)
                except ValueError:
                    continue
        # Output printed over several lines (kestrel history --json).
        for i, ch in enumerate(text):
            if ch in "{[" and (i == 0 or text[i - 1] == "\n"):
                try:
                    return json.JSONDecoder().raw_decode(text[i:])[0]
                except ValueError:
                    return None
        return None

    @staticmethod
    def said(stderr):
        lines = [ln for ln in to_text(stderr).splitlines() if ln.strip()]
        # kestrel's own lines when there are any (the connection may add its own).
        own = [ln[len("kestrel: "):] for ln in lines if ln.startswith("kestrel: ")]
        return "; ".join(own or lines)

    def kestrel_json(self, args, in_data=None, secret=False, ok=(0,)):
        rc, out, err = self.kestrel(args, in_data=in_data, secret=secret)
        value = self.first_json(out)
        if value is None:
            raise KestrelError("kestrel %s failed (exit status %s): %s"
                               % (args[0], rc, self.said(err) or "no output"))
        return rc, value, err

    # ---- confirming over a new connection -----------------------------------

    def confirm(self, seconds, started, confirm_host):
        """Confirms the change that waits on the router, through a new
        connection (to confirm_host when given: the change may have moved
        the router's address). Retries until the router's own deadline;
        when it cannot reach the router it leaves the rollback to run."""
        conn = self._connection
        host = confirm_host or None
        old_host = None
        try:
            old_host = conn.get_option("host")
        except (AttributeError, KeyError, AnsibleError):
            pass
        deadline = started + seconds
        last = None
        try:
            # A reused session proves nothing: the old one goes first.
            try:
                conn.reset()
            except (AnsibleError, OSError):
                pass
            if host:
                conn.set_option("host", host)
            while True:
                try:
                    rc, out, err = self.kestrel(["confirm"])
                except (AnsibleConnectionFailure, AnsibleError) as e:
                    last = to_text(e).strip().splitlines()[-1] if to_text(e).strip() else "unreachable"
                    try:
                        conn.close()
                    except (AnsibleError, OSError):
                        pass
                else:
                    if rc == 0:
                        return to_text(out).strip()
                    raise KestrelError(
                        "the change could not be confirmed: %s" % (self.said(err) or rc))
                if time.time() + 1 >= deadline:
                    raise KestrelError(
                        "cannot reach the router%s to confirm the change within %d s (%s); "
                        "the router rolls it back by itself"
                        % (" at %s" % host if host else "", seconds, last))
                time.sleep(1)
        finally:
            if host:
                try:
                    conn.close()
                    conn.set_option("host", old_host)
                except (AnsibleError, OSError, KeyError):
                    pass

    # ---- controller files -------------------------------------------------

    def controller_path(self, path):
        path = os.path.expanduser(to_text(path))
        if not os.path.isabs(path):
            path = os.path.join(self._loader.get_basedir(), path)
        return path


def value_text(key, value):
    """A task's value as kestrel takes it: booleans as 1 and 0, one line."""
    if value is None:
        value = ""
    elif isinstance(value, bool):
        value = "1" if value else "0"
    value = to_text(value)
    if "\n" in value or "\r" in value:
        raise KestrelError("%s: a value cannot span lines" % key)
    return value


def assignment_lines(values):
    if not values:
        raise KestrelError("values: give at least one KEY: VALUE")
    lines = []
    for key, value in values.items():
        key = to_text(key)
        if not KEY_RE.match(key):
            raise KestrelError("values: %s is not a key name" % key)
        lines.append("%s=%s\n" % (key, value_text(key, value)))
    return "".join(lines)


def refusal_text(refusals):
    parts = []
    for r in refusals:
        where = "%s: " % r["module"] if r.get("module") else ""
        parts.append("%s%s=%s: %s" % (where, r["key"], r["value"], r["rule"]))
    return "refused, nothing written: " + "; ".join(parts)


def diff_of(files):
    """Ansible's diff of kestrel's change JSON: per file the changed keys
    before and after (secrets already masked by kestrel)."""
    out = []
    for f in files:
        before = "".join("%s=%s\n" % (k["key"], k["before"])
                         for k in f["keys"] if k["before"] is not None)
        after = "".join("%s=%s\n" % (k["key"], k["after"])
                        for k in f["keys"] if k["after"] is not None)
        out.append({"before_header": f["path"] if f["status"] != "created" else "/dev/null",
                    "after_header": f["path"] if f["status"] != "removed" else "/dev/null",
                    "before": before, "after": after})
    return out


# ---- the encrypted backup format --------------------------------------------
# "openssl enc -aes-256-cbc -md sha256 -salt -base64": "Salted__", an 8-byte
# salt, key and IV by EVP_BytesToKey over SHA-256, PKCS#7 padding, Base64 in
# lines of 64. Done on the controller, so the password never reaches the
# router.

def _key_iv(password, salt):
    d, prev = b"", b""
    while len(d) < 48:
        prev = hashlib.sha256(prev + password + salt).digest()
        d += prev
    return d[:32], d[32:48]


def _cipher(key, iv):
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    return Cipher(algorithms.AES(key), modes.CBC(iv))


def looks_encrypted(data):
    return to_bytes(data).lstrip().startswith(b"U2FsdGVkX1")


def encrypt_backup(plain, password):
    from cryptography.hazmat.primitives import padding
    salt = os.urandom(8)
    key, iv = _key_iv(to_bytes(password), salt)
    padder = padding.PKCS7(128).padder()
    data = padder.update(to_bytes(plain)) + padder.finalize()
    enc = _cipher(key, iv).encryptor()
    raw = b"Salted__" + salt + enc.update(data) + enc.finalize()
    b64 = base64.b64encode(raw)
    return b"".join(b64[i:i + 64] + b"\n" for i in range(0, len(b64), 64))


def decrypt_backup(data, password):
    from cryptography.hazmat.primitives import padding
    try:
        raw = base64.b64decode(b"".join(to_bytes(data).split()), validate=True)
    except ValueError:
        raise KestrelError("not an encrypted backup")
    if not raw.startswith(b"Salted__") or len(raw) < 32 or (len(raw) - 16) % 16:
        raise KestrelError("not an encrypted backup")
    key, iv = _key_iv(to_bytes(password), raw[8:16])
    dec = _cipher(key, iv).decryptor()
    data = dec.update(raw[16:]) + dec.finalize()
    try:
        unpadder = padding.PKCS7(128).unpadder()
        return unpadder.update(data) + unpadder.finalize()
    except ValueError:
        raise KestrelError("cannot decrypt the backup: wrong password or damaged file")


def first_line(password):
    """A password as kestrel reads it from a file: its first line."""
    return to_text(password).split("\n", 1)[0].rstrip("\r")


def write_private(path, data):
    """Writes data to path readable by its owner only, replaced atomically."""
    directory = os.path.dirname(path) or "."
    os.makedirs(directory, mode=0o700, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=directory, prefix=".kestrel-")
    try:
        os.fchmod(fd, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.rename(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise
