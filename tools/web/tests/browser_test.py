#!/usr/bin/env python3
"""The page in a real browser: headless Chromium driven through Selenium
against `kestrel serve` on a private copy of the sample router.

    browser_test.py KESTREL_BIN EXAMPLES_DIR [SCREENSHOT.png]

With KESTREL_SCREENSHOTS=DIR set it also saves the screenshots the README
shows into DIR (docs/ of the repository); without it, nothing is written
outside the test's own directory.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import Select, WebDriverWait

KESTREL, EXAMPLES = sys.argv[1], sys.argv[2]
SCREENSHOT = sys.argv[3] if len(sys.argv) > 3 else None
SHOTS = os.environ.get("KESTREL_SCREENSHOTS")

LAPTOP, PHONE = (1280, 1400), (390, 844)


def line_of(path, key):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith(key + "="):
                return line.rstrip("\n")
    return None


def tree(root):
    """Every file with its content; the library's lock files are no configuration."""
    out = {}
    for d, _, files in os.walk(root):
        for n in files:
            p = os.path.join(d, n)
            if os.path.relpath(p, root).startswith("var/lock/"):
                continue
            with open(p, "rb") as f:
                out[os.path.relpath(p, root)] = f.read()
    return out


def browser(javascript=True):
    opts = webdriver.ChromeOptions()
    opts.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=1280,1400", "--force-device-scale-factor=1"):
        opts.add_argument(a)
    if not javascript:
        opts.add_experimental_option(
            "prefs", {"profile.managed_default_content_settings.javascript": 2})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=opts)


class Browser(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kestrel-browser-")
        self.root = os.path.join(self.dir, "router")
        shutil.copytree(os.path.join(EXAMPLES, "router"), self.root, symlinks=True)
        env = dict(os.environ, TMPDIR=self.dir)
        self.server = subprocess.Popen(
            [KESTREL, "--root", self.root, "serve", "--listen", "127.0.0.1:0"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, text=True)
        self.url = self.server.stdout.readline().strip()
        self.assertRegex(self.url, r"^http://127\.0\.0\.1:\d+/login\?token=[0-9a-f]{64}$")
        self.base = re.match(r"^(http://[^/]+)", self.url).group(1)
        self.eth = os.path.join(self.root, "etc", "settings.eth")

    def tearDown(self):
        drv = getattr(self, "driver", None)
        if drv:
            drv.quit()
        self.server.send_signal(signal.SIGTERM)
        self.assertEqual(self.server.wait(timeout=20), 0, "SIGTERM stops the server cleanly")
        self.server.stdout.close()
        shutil.rmtree(self.dir)

    def sign_in(self, javascript=True):
        self.driver = browser(javascript)
        self.wait = WebDriverWait(self.driver, 20)
        self.driver.get(self.url)
        # The token is gone from the address bar once the session started.
        self.assertEqual(self.driver.current_url, self.base + "/")
        port = re.match(r"^http://[^/]+:(\d+)", self.url).group(1)
        cookie = self.driver.get_cookie("kestrel_session_" + port)
        self.assertTrue(cookie["httpOnly"])
        self.assertEqual(cookie["sameSite"], "Strict")

    def field(self, key):
        return self.driver.find_element(By.NAME, key)

    def open_module(self, name):
        self.driver.find_element(By.CSS_SELECTOR, "a[href='/module/%s']" % name).click()

    def shot(self, name):
        if SHOTS:
            self.driver.save_screenshot(os.path.join(SHOTS, name + ".png"))

    def shown(self, element):
        """Laid out on the page (an element in a closed <details> is not)."""
        return self.driver.execute_script(
            "return arguments[0].checkVisibility()", element)

    def fits_the_width(self):
        return self.driver.execute_script(
            "return document.documentElement.scrollWidth - window.innerWidth") <= 0

    def type_into(self, key, value):
        f = self.field(key)
        f.clear()
        f.send_keys(value)

    def stage(self):
        """Save on a module page: the changed fields wait under Changes."""
        self.driver.find_element(By.ID, "save").click()
        return self.wait.until(ec.visibility_of_element_located((By.ID, "staged-now")))

    def commit(self, button="commit-save", seconds=None):
        """The review page's Save, Save & apply or Save & apply with rollback."""
        self.driver.find_element(By.ID, "changes-link").click()
        self.wait.until(ec.visibility_of_element_located((By.ID, button)))
        if seconds is not None:
            self.type_into("seconds", str(seconds))
        self.driver.find_element(By.ID, button).click()

    def save(self):
        self.stage()
        self.commit()
        return self.wait.until(ec.visibility_of_element_located((By.ID, "done")))

    def test_change_the_lan_address_then_a_refused_netmask(self):
        self.sign_in()
        self.open_module("eth")
        self.wait.until(ec.presence_of_element_located((By.NAME, "ETH_IPADDR")))
        self.assertEqual(self.field("ETH_IPADDR").get_attribute("value"), "192.168.1.1")
        self.type_into("ETH_IPADDR", "192.168.1.2")
        staged = self.stage()
        self.assertIn("1 value of settings.eth staged", staged.text)
        self.assertEqual(line_of(self.eth, "ETH_IPADDR"), "ETH_IPADDR=192.168.1.1")
        self.assertEqual(self.driver.find_element(By.ID, "changes-link").text, "Changes (1)")
        self.commit()
        saved = self.wait.until(ec.visibility_of_element_located((By.ID, "done")))
        self.assertIn("Saved as revision 1", saved.text)
        self.assertEqual(line_of(self.eth, "ETH_IPADDR"), "ETH_IPADDR=192.168.1.2")

        # Apply runs the module's change hook and shows its result.
        self.driver.find_element(By.ID, "apply").click()
        hooks = self.wait.until(ec.visibility_of_element_located((By.ID, "hooks")))
        self.assertIn("done", hooks.text)

        self.driver.find_element(By.LINK_TEXT, "Modules").click()
        self.open_module("eth")
        before = open(self.eth, "rb").read()
        self.type_into("ETH_NETMASK", "255.0.255.0")
        self.driver.find_element(By.ID, "save").click()
        why = self.wait.until(ec.visibility_of_element_located((By.ID, "why-ETH_NETMASK")))
        self.assertTrue(why.text.startswith("ETH_NETMASK: "), why.text)
        self.assertGreater(len(why.text), len("ETH_NETMASK: "))
        self.assertIn("nothing was written", self.driver.find_element(By.ID, "refused").text)
        self.assertEqual(open(self.eth, "rb").read(), before)
        self.driver.execute_script("window.scrollTo(0, 0)")
        if SCREENSHOT:
            self.driver.save_screenshot(SCREENSHOT)
        self.shot("web-module-page")

        # Readable on a phone: the form fits the width, no sideways scrolling.
        self.driver.set_window_size(390, 844)
        self.driver.get(self.base + "/module/eth")
        overflow = self.driver.execute_script(
            "return document.documentElement.scrollWidth - window.innerWidth")
        self.assertLessEqual(overflow, 0)

    def test_pages_read_well_on_a_laptop_and_a_phone(self):
        self.sign_in()
        for (w, h), suffix in ((LAPTOP, ""), (PHONE, "-phone")):
            self.driver.set_window_size(w, h)
            for path, name in (("/", "overview"), ("/module/eth", "eth"),
                               ("/module/ipsec", "ipsec")):
                self.driver.get(self.base + path)
                self.assertTrue(self.fits_the_width(), "%s at %d px" % (path, w))
                if path != "/":
                    # The save bar stays in view at the top of a long page.
                    save = self.driver.find_element(By.ID, "save")
                    bottom = self.driver.execute_script(
                        "return arguments[0].getBoundingClientRect().bottom", save)
                    self.assertLessEqual(bottom, self.driver.execute_script(
                        "return window.innerHeight"), "%s at %d px" % (path, w))
                self.shot("web-" + name + suffix)
        # The history table reads on a phone: one block per change, its
        # command on whole lines rather than a letter a line.
        self.driver.set_window_size(*LAPTOP)
        self.driver.get(self.base + "/module/eth")
        self.type_into("ETH_MTU", "1400")
        self.save()
        self.driver.set_window_size(*PHONE)
        self.driver.get(self.base + "/history")
        self.assertTrue(self.fits_the_width())
        cell = self.driver.find_element(By.CSS_SELECTOR, "#entries td.key")
        self.assertGreater(cell.size["width"], 250, "the command's cell takes the width")

    def test_find_a_setting_from_the_navigation_and_unfold_it(self):
        self.sign_in()
        box = self.driver.find_element(By.CSS_SELECTOR, "header .search input[name=q]")
        box.send_keys("lease time")
        box.submit()
        hits = self.wait.until(ec.visibility_of_element_located((By.ID, "hits")))
        self.assertIn("Wi-Fi access point 1", hits.text)
        self.shot("web-search")
        box = self.driver.find_element(By.CSS_SELECTOR, "header .search input[name=q]")
        box.clear()
        box.send_keys("802.1X password")
        box.submit()
        hits = self.wait.until(ec.text_to_be_present_in_element((By.ID, "hit-count"), "2 settings"))
        self.assertIn("Ethernet port 2", self.driver.find_element(By.ID, "hits").text)
        # The hit links to its field, which sits in a folded part (port 2
        # signs in by TLS, the password is for PEAP): the link opens it.
        self.driver.find_element(By.CSS_SELECTOR,
                                 "a[href='/module/eth#ETH2_IEEE8021X_PASSWORD']").click()
        field = self.wait.until(ec.visibility_of_element_located(
            (By.NAME, "ETH2_IEEE8021X_PASSWORD")))
        self.assertTrue(self.shown(field))
        # Folded parts open on demand: 802.1X is off on port 1.
        self.driver.get(self.base + "/module/eth")
        method = self.field("ETH_IEEE8021X_METHOD")
        self.assertFalse(self.shown(method))
        summary = self.driver.find_element(
            By.XPATH, "//div[@id='ETH_IEEE8021X_METHOD']/ancestor::details/summary")
        self.assertIn("Used only when 802.1X authentication is on", summary.text)
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", summary)
        summary.click()
        self.assertTrue(self.shown(method))
        # Choosing the value a folded field needs unfolds it.
        password = self.field("ETH2_IEEE8021X_PASSWORD")
        self.assertFalse(self.shown(password))
        Select(self.field("ETH2_IEEE8021X_METHOD")).select_by_visible_text(
            "EAP-PEAP/MSCHAPv2")
        self.wait.until(lambda d: self.shown(password))
        self.driver.execute_script(
            "arguments[0].closest('section').scrollIntoView({block: 'start'})", summary)
        self.shot("web-folded")
        # A secret's field shows what was typed on demand, never the stored one.
        self.driver.get(self.base + "/module/ipsec")
        psk = self.field("IPSEC_PSK")
        self.assertEqual(psk.get_attribute("value"), "")
        psk.send_keys("typed-here")
        reveal = self.driver.find_element(
            By.CSS_SELECTOR, "button.reveal[aria-controls='f-IPSEC_PSK']")
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", reveal)
        reveal.click()
        self.assertEqual(psk.get_attribute("type"), "text")
        self.assertEqual(psk.get_attribute("value"), "typed-here")

    def test_a_binary_certificate_is_kept_and_replaced_by_a_file(self):
        der = "MIIBCgIAAf8="  # 8 bytes of DER, one of them NUL
        key = "ETH2_IEEE8021X_CA_CERT"
        with open(self.eth, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"(?m)^%s=.*$" % key, key + "=" + der, text)
        with open(self.eth, "w", encoding="utf-8") as f:
            f.write(text)
        self.sign_in()
        self.driver.get(self.base + "/module/eth")
        note = self.driver.find_element(By.ID, "f-" + key)
        self.assertEqual(note.get_attribute("value"), "binary, 8 bytes")
        self.assertIsNotNone(note.get_attribute("readonly"))
        # Saving another field keeps it exactly.
        self.type_into("ETH2_MTU", "1400")
        self.save()
        self.assertEqual(line_of(self.eth, "ETH2_MTU"), "ETH2_MTU=1400")
        self.driver.get(self.base + "/module/eth")
        self.assertEqual(line_of(self.eth, key), key + "=" + der)
        # A file chosen in its own control replaces it, byte for byte.
        upload = os.path.join(self.dir, "ca.der")
        with open(upload, "wb") as f:
            f.write(bytes([0x30, 0x03, 0x02, 0x01, 0x00]))
        self.field(key + ".file").send_keys(upload)
        self.save()
        self.assertEqual(line_of(self.eth, key), key + "=MAMCAQA=")
        self.driver.get(self.base + "/module/eth")
        self.assertEqual(self.driver.find_element(By.ID, "f-" + key).get_attribute("value"),
                         "binary, 5 bytes")
        self.driver.execute_script(
            "document.getElementById(arguments[0]).scrollIntoView({block: 'center'})", key)
        self.shot("web-binary")
        self.driver.set_window_size(*PHONE)
        self.driver.get(self.base + "/module/eth#" + key)
        self.assertTrue(self.fits_the_width())

    def test_search_and_folded_parts_work_without_javascript(self):
        self.sign_in(javascript=False)
        self.driver.get(self.base + "/search?q=lease+time")
        self.assertIn("/module/eth#ETH_DHCP_LEASE_TIME", self.driver.page_source)
        self.driver.get(self.base + "/module/eth")
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "button.reveal"), [])
        method = self.field("ETH_IEEE8021X_METHOD")
        self.assertFalse(self.shown(method))
        summary = self.driver.find_element(
            By.XPATH, "//div[@id='ETH_IEEE8021X_METHOD']/ancestor::details/summary")
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", summary)
        summary.click()
        self.assertTrue(self.shown(method))

    def test_save_works_without_javascript(self):
        self.sign_in(javascript=False)
        self.driver.get(self.base + "/module/eth")
        self.type_into("ETH_MTU", "1400")
        self.save()
        self.assertEqual(line_of(self.eth, "ETH_MTU"), "ETH_MTU=1400")

    def test_restore_the_sample_backup(self):
        self.sign_in()
        backup = os.path.join(EXAMPLES, "backup.txt")
        before = tree(self.root)
        self.driver.find_element(By.LINK_TEXT, "Restore").click()
        self.field("backup").send_keys(os.path.abspath(backup))
        self.driver.find_element(By.ID, "dry-run").click()
        plan = self.wait.until(ec.visibility_of_element_located((By.ID, "plan")))
        self.assertIn("Nothing has been written yet", plan.text)
        self.assertIn("etc/settings.eth", self.driver.page_source)
        self.assertEqual(tree(self.root), before, "the dry run touches nothing")

        self.driver.find_element(By.ID, "confirm").click()
        changed = self.wait.until(ec.visibility_of_element_located((By.ID, "changed-files")))
        self.assertIn("etc/settings.eth", changed.text)
        self.assertEqual(self.driver.find_elements(By.ID, "failed"), [])
        self.assertEqual(line_of(self.eth, "ETH_IPADDR"), line_of(backup, "ETH_IPADDR"))
        self.assertNotEqual(tree(self.root), before)
        # Apply is offered for the modules whose files changed; each hook's result is said.
        self.driver.find_element(By.ID, "apply").click()
        hooks = self.wait.until(ec.visibility_of_element_located((By.ID, "hooks")))
        self.assertIn("eth", hooks.text)
        self.assertNotIn("failed", hooks.text)

    def apply_with_rollback(self, seconds):
        self.driver.get(self.base + "/module/eth")
        self.type_into("ETH_IPADDR", "192.168.1.9")
        self.stage()
        self.commit("commit-confirm", seconds)
        return self.wait.until(ec.visibility_of_element_located((By.ID, "countdown")))

    def watchdog_gone(self):
        pid = os.path.join(self.root, "var", "run", "kestrel-confirm.pid")
        for _ in range(100):
            if not os.path.exists(pid):
                return True
            time.sleep(0.1)
        return False

    def test_apply_with_rollback_counts_down_and_the_files_come_back(self):
        self.sign_in()
        with open(self.eth, "rb") as f:
            before = f.read()
        countdown = self.apply_with_rollback(3)
        self.assertEqual(line_of(self.eth, "ETH_IPADDR"), "ETH_IPADDR=192.168.1.9")
        first = countdown.text
        self.assertRegex(first, r"^[0-3] s$")
        # The page counts down by itself, then says the time is up.
        self.wait.until(lambda d: d.find_element(By.ID, "countdown").text != first)
        self.wait.until(ec.visibility_of_element_located((By.ID, "expired")))
        self.assertFalse(self.driver.find_element(By.ID, "keep").is_enabled())
        # Nobody confirmed: the router put the previous file back.
        self.assertTrue(self.watchdog_gone())
        with open(self.eth, "rb") as f:
            self.assertEqual(f.read(), before)
        self.driver.find_element(By.LINK_TEXT, "History").click()
        self.assertIn("rollback of revision 1: not confirmed within 3 s", self.driver.page_source)

    def test_keep_the_change_before_the_time_is_up(self):
        self.sign_in()
        self.apply_with_rollback(60)
        self.driver.find_element(By.ID, "keep").click()
        kept = self.wait.until(ec.visibility_of_element_located((By.ID, "kept")))
        self.assertIn("Revision 1 is kept", kept.text)
        self.assertTrue(self.watchdog_gone())
        self.assertEqual(line_of(self.eth, "ETH_IPADDR"), "ETH_IPADDR=192.168.1.9")

    def tool(self, *args):
        subprocess.run([KESTREL, "--root", self.root] + list(args), check=True,
                       stdout=subprocess.DEVNULL)

    def test_a_rollback_takes_back_the_address_saved_before_the_mtu(self):
        self.sign_in()
        with open(self.eth, "rb") as f:
            before = f.read()
        # The LAN moves to another subnet, saved without apply.
        self.driver.get(self.base + "/module/eth")
        for key, value in (("ETH_IPADDR", "10.0.0.1"), ("ETH_DHCP_POOL_LO", "10.0.0.100"),
                           ("ETH_DHCP_POOL_HI", "10.0.0.199"),
                           ("ETH_DHCP_STAT_IPADDR1", "10.0.0.10"),
                           ("ETH_DHCP_STAT_IPADDR2", "10.0.0.11")):
            self.type_into(key, value)
        self.save()
        self.assertEqual(line_of(self.eth, "ETH_IPADDR"), "ETH_IPADDR=10.0.0.1")
        # Later the MTU, with a rollback unless confirmed.
        self.driver.get(self.base + "/module/eth")
        self.type_into("ETH_MTU", "1400")
        self.stage()
        self.commit("commit-confirm", 3600)
        self.wait.until(ec.visibility_of_element_located((By.ID, "countdown")))
        self.assertEqual(line_of(self.eth, "ETH_MTU"), "ETH_MTU=1400")
        # Every page shows the waiting change, counting down.
        self.driver.get(self.base + "/module/ntp")
        left = self.wait.until(ec.visibility_of_element_located((By.ID, "banner-countdown")))
        self.assertRegex(left.text, r"^\d+ s$")
        self.assertLessEqual(int(left.text.split()[0]), 3600)
        self.shot("web-banner")
        # Nobody keeps it: both the MTU and the address come back.
        self.driver.find_element(By.ID, "banner-rollback").click()
        self.wait.until(ec.visibility_of_element_located((By.ID, "rolled-back")))
        self.assertTrue(self.watchdog_gone())
        with open(self.eth, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(self.driver.find_elements(By.ID, "banner"), [])

    def test_a_stale_form_keeps_a_shells_change_and_a_later_one_is_a_conflict(self):
        self.sign_in()
        self.driver.get(self.base + "/module/eth")
        self.tool("set", "eth", "ETH_GATEWAY=192.168.1.254", "ETH_PRIMARY_DNS=192.168.1.53")
        self.type_into("ETH_MTU", "1400")
        self.save()
        self.assertEqual(line_of(self.eth, "ETH_MTU"), "ETH_MTU=1400")
        self.assertEqual(line_of(self.eth, "ETH_GATEWAY"), "ETH_GATEWAY=192.168.1.254")
        self.assertEqual(line_of(self.eth, "ETH_PRIMARY_DNS"), "ETH_PRIMARY_DNS=192.168.1.53")
        # Staged, then changed in a shell before it is written.
        self.driver.get(self.base + "/module/eth")
        self.type_into("ETH_MTU", "1300")
        self.stage()
        self.driver.find_element(By.ID, "changes-link").click()
        self.wait.until(ec.visibility_of_element_located((By.ID, "commit-save")))
        self.tool("set", "eth", "ETH_MTU=1280")
        before = tree(self.root)
        self.driver.find_element(By.ID, "commit-save").click()
        row = self.wait.until(ec.visibility_of_element_located((By.ID, "conflict-ETH_MTU")))
        self.assertEqual(row.text.split(), ["ETH_MTU", "1400", "1280", "1300"])
        self.assertIn("nothing was written", self.driver.find_element(By.ID, "changes-error").text)
        self.assertEqual(tree(self.root), before)
        self.shot("web-conflict")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
