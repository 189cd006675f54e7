#!/usr/bin/python3
"""Drives the running lotvel from outside through the accessibility interface
(AT-SPI), as a screen reader or a surveyor at the keyboard would.

    import lotvel_a11y as a11y

    def test():
        with a11y.Lotvel(bin_dir, map_path, env={"XDG_CONFIG_HOME": d}) as lotvel:
            main = lotvel.window("Лотвел " + map_path)     # waits for it to show
            lotvel.menu("Файл", "Открыть файл...")         # triggers the menu item
            dialog = lotvel.window("Открыть файл карты")
            lotvel.type(dialog, "Имя файла", path)       # edit box named by its label
            lotvel.press(dialog, "Открыть")              # push button by caption
            said = lotvel.answer("OK")                   # the message box: its text
            form = lotvel.window("Лотвел", role="filler")  # the survey form, not "frame"
            lotvel.choose(form, None, "COM1")             # a combo box's entry
            a11y.text(lotvel.described(form, "Приёмник"))  # a label by its description
            lotvel.status("Масштаб")                     # a status panel's text
            view = lotvel.find(main, "filler", "Карта")    # any control: role, name
            lotvel.move(view, 0.5, 0.5); lotvel.click(view, 0.3, 0.4, button=1)
            lotvel.key("F1", main)                       # a key, to that window
            a11y.unnamed(form)                           # controls without a name
            lotvel.close(main)                           # as the window's close box
            a11y.check(lotvel.wait_exit() == 0, "lotvel failed")
        return "what held"

    a11y.run(test, seconds=120)     # "FAIL: ..." and status 1 when it did not hold

Needs /usr/bin/python3 with python3-gi and gir1.2-atspi-2.0, Xvfb,
dbus-daemon and at-spi2-core. The first Lotvel starts a private X display
(Xvfb) and session bus for the whole Python process (the accessibility bus
hangs off it), so a script runs as it is, without a display. Every wait has a
time-out, run() ends the run after `seconds`, and everything started ends
when the run ends or is killed. Roles are AT-SPI role names ("push button",
"text", "combo box", "label", "menu item", "dialog", "alert" ...); names
compare without "&" and a trailing ":".
"""
import atexit
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import warnings

Atspi = None  # imported once the session's display and bus are in the environment
# The virtual screen's size; use_screen() changes it before the first program.
SCREEN = (1280, 1024)


def use_screen(width, height):
    """The size of the virtual screen the programs run on (a laptop's
    1366 x 768, say); before the first Lotvel starts."""
    global SCREEN
    check(_session is None, "the screen is already there")
    SCREEN = (width, height)
# The introspection data marks the action calls deprecated without a successor.
warnings.filterwarnings("ignore", r"Atspi\.", DeprecationWarning)


class Failure(Exception):
    """A check that did not hold; the message says what was seen."""


def config_home(work):
    """A settings folder of its own under `work` (XDG_CONFIG_HOME), so that
    a run reads nothing of the user's and leaves nothing behind; returns the
    folder and the environment for the tools it starts."""
    config = os.path.join(work, "config")
    os.makedirs(config)
    return config, dict(os.environ, XDG_CONFIG_HOME=config)


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, condition, timeout=10.0, step=0.1):
    """Polls `condition` until it gives a true value, which is returned. A
    node that goes away while it is read counts as not yet."""
    end = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except Exception:  # a vanished node or a busy program: ask again
            value = None
        if value:
            return value
        if time.monotonic() >= end:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(step)


def _same(name, wanted):
    def plain(text):
        return (text or "").replace("&", "").strip().rstrip(":").strip()
    return plain(name) == plain(wanted)


# ---------------------------------------------------------------- the session

_PR_SET_PDEATHSIG = 1


def _end_with_parent():
    """Runs in a child before exec: it is sent SIGTERM when this script dies,
    even by SIGKILL, so a killed run leaves nothing behind."""
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def _first_line(process, what, timeout=20.0):
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    line = process.stdout.readline().decode().strip() if ready else ""
    check(line, "%s did not start" % what)
    return line


def _group_alive(pgid):
    """Whether a process of the group still runs (zombies do not count)."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[2]) == pgid and fields[0] != "Z":
                return True
    return False


def _end_group(process, timeout=5.0):
    """SIGTERM to the process group a child leads, SIGKILL to what is left
    after `timeout`; the child is reaped."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            break
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            process.poll()
            if not _group_alive(process.pid):
                break
            time.sleep(0.02)
        else:
            continue
        break
    process.wait()


class _Session:
    """Xvfb, a session bus and the accessibility bus on them, in a folder of
    their own (XDG_RUNTIME_DIR, where the accessibility bus puts its socket)."""

    def __init__(self):
        global Atspi
        self.folder = tempfile.mkdtemp(prefix="lotvel-a11y-")
        self.processes = []
        try:
            xvfb = self._start(["Xvfb", "-displayfd", "1", "-screen", "0", "%dx%dx24" % SCREEN,
                                "-nolisten", "tcp"])
            display = ":" + _first_line(xvfb, "Xvfb")
            for stale in ("WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "XAUTHORITY"):
                os.environ.pop(stale, None)
            # The bus starts the accessibility registry, which makes the
            # synthetic input: it needs the display.
            os.environ.update(DISPLAY=display, XDG_RUNTIME_DIR=self.folder)
            bus = self._start(["dbus-daemon", "--session", "--nofork", "--print-address=1"])
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = _first_line(bus, "the session bus")
        except BaseException:
            self.end()
            raise
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi as atspi, Gio, GLib
        Atspi = atspi
        Atspi.set_timeout(3000, 10000)  # milliseconds: a call, and a program that starts
        self.x = _X(display)
        # A connection of our own to the accessibility bus, for actions whose
        # reply a modal window holds back.
        session_bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session_bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                        GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 10000, None)[0]
        self.a11y = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.GLib, self.Gio = GLib, Gio

    def call(self, node, interface, method, arguments, wait=1.0):
        """Calls `method` of the node's AT-SPI `interface` ("Action",
        "EditableText"), waiting at most `wait` seconds for it to end: a
        modal window it opens holds the reply back until it closes, and
        what follows waits for the effect instead."""
        try:
            self.a11y.call_sync(node.app.bus_name, node.path, "org.a11y.atspi." + interface, method,
                                arguments, None, self.Gio.DBusCallFlags.NONE, int(wait * 1000), None)
        except self.GLib.Error as e:
            if not e.matches(self.Gio.io_error_quark(), self.Gio.IOErrorEnum.TIMED_OUT):
                raise

    def _start(self, command):
        # Its own process group: the bus's helpers (the accessibility bus and
        # its registry) stay in it and end with it.
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   stdin=subprocess.DEVNULL, start_new_session=True,
                                   preexec_fn=_end_with_parent)
        self.processes.append(process)
        return process

    def end(self):
        for process in reversed(self.processes):
            _end_group(process)
            process.stdout.close()
        self.processes = []
        shutil.rmtree(self.folder, ignore_errors=True)


_session = None
_programs = []


def session():
    global _session
    if _session is None:
        _session = _Session()
    return _session


def _end_everything():
    global _session
    for program in list(_programs):
        program.end()
    if _session is not None:
        _session.end()
        _session = None


atexit.register(_end_everything)


class _Deadline(BaseException):
    pass


def run(test, seconds=120):
    """Runs test() against a deadline; prints the outcome in the suite's words
    and exits with 0 when it held, 1 when it did not."""
    def expire(*_):
        raise _Deadline()

    def terminated(*_):
        raise SystemExit(1)
    signal.signal(signal.SIGALRM, expire)
    signal.signal(signal.SIGTERM, terminated)
    signal.alarm(seconds)
    summary, status = None, 1
    try:
        summary = test()
        status = 0
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
    except _Deadline:
        print("FAIL: the run took more than %d s" % seconds, file=sys.stderr)
    except Exception:
        traceback.print_exc()
        print("FAIL: an error in the run", file=sys.stderr)
    finally:
        signal.alarm(0)
        _end_everything()
    if summary:
        print(summary)
    print("1 passed, 0 failed" if status == 0 else "0 passed, 1 failed")
    sys.exit(status)


# ---------------------------------------------------------------- X, for what AT-SPI lacks

class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("client", _XClientMessage), ("pad", ctypes.c_long * 24)]


class _X:
    """The few X calls a window manager would make: closing a window as its
    close box does, and giving a window the keyboard."""

    def __init__(self, display):
        x = self.lib = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
        x.XGetWindowProperty.argtypes = ([ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                          ctypes.c_long, ctypes.c_int, ctypes.c_ulong] + [ctypes.c_void_p] * 5)
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = x.XSync.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        # A window that went away between finding and using it is no reason
        # for Xlib to end this process.
        self.ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self.ignore)
        self.dpy = x.XOpenDisplay(display.encode())
        check(self.dpy, "cannot open the display " + display)

    def atom(self, name):
        return self.lib.XInternAtom(self.dpy, name.encode(), 0)

    def _property(self, window, name, kind):
        actual, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.lib.XGetWindowProperty(self.dpy, window, self.atom(name), 0, 4096, 0, self.atom(kind),
                                       ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(count),
                                       ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
            return None
        try:
            if fmt.value == 32:
                return list((ctypes.c_ulong * count.value).from_address(data.value))
            return ctypes.string_at(data.value, count.value)
        finally:
            self.lib.XFree(data)

    def window(self, pid, title):
        """The top-level window of process `pid` with this title, or 0."""
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
        self.lib.XQueryTree(self.dpy, self.lib.XDefaultRootWindow(self.dpy), ctypes.byref(root),
                            ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        if not children:
            return 0
        windows = list((ctypes.c_ulong * count.value).from_address(children.value))
        self.lib.XFree(children)
        for w in windows:
            if self._property(w, "_NET_WM_PID", "CARDINAL") != [pid]:
                continue
            name = self._property(w, "_NET_WM_NAME", "UTF8_STRING")
            if name is not None and name.decode("utf-8", "replace") == title:
                return w
        return 0

    def close(self, window):
        event = _XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = self.atom("WM_DELETE_WINDOW")
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.lib.XSync(self.dpy, 0)

    def focus(self, window):
        self.lib.XRaiseWindow(self.dpy, window)
        self.lib.XSetInputFocus(self.dpy, window, 2, 0)  # RevertToParent, CurrentTime
        self.lib.XSync(self.dpy, 0)

    def grab(self, path):
        """Writes the whole screen to `path` as a PNG."""
        x = self.lib
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        width, height = SCREEN
        image = x.XGetImage(self.dpy, x.XDefaultRootWindow(self.dpy), 0, 0, width, height, 0xFFFFFFFF, 2)
        check(image, "cannot read the screen")
        # An XImage: four ints, the data's address, then six ints, the last
        # of them bytes_per_line (the 12th int counting the address as two).
        data = ctypes.c_void_p.from_address(image + 16).value
        bytes_per_line = (ctypes.c_int * 12).from_address(image)[11]
        raw = ctypes.string_at(data, bytes_per_line * height)
        rows = []
        for row in range(height):
            line = raw[row * bytes_per_line:row * bytes_per_line + 4 * width]
            rgb = bytearray(3 * width)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(b"\x00" + bytes(rgb))
        import struct
        import zlib

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))

    def keysym(self, name):
        sym = self.lib.XStringToKeysym(name.encode())
        check(sym, "no key named " + name)
        return sym


# ---------------------------------------------------------------- the program

def _walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from _walk(child)


def _has(node, state):
    return node.get_state_set().contains(state)


def showing(node):
    return _has(node, Atspi.StateType.SHOWING) and _has(node, Atspi.StateType.VISIBLE)


def enabled(node):
    return _has(node, Atspi.StateType.ENABLED)


def checked(node):
    return _has(node, Atspi.StateType.CHECKED)


def text(node):
    """What a control shows: its text, else its name."""
    return node.get_text(0, -1) if "Text" in node.get_interfaces() else node.get_name()


# Roles a user reads or operates, each of which needs a name of its own.
CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "text",
                 "password text", "combo box", "spin button", "slider", "menu item",
                 "check menu item", "radio menu item", "page tab", "list", "list box",
                 "table", "tree", "tree table", "dial", "link"}
# Roles whose name is the data they hold, which may be empty.
CONTENT_ROLES = {"table cell", "list item", "tree item", "table column header", "table row header"}


def unnamed(root):
    """The controls under `root` that a screen reader could not name, each
    as its role and the path of names above it."""
    found = []

    def visit(node, path):
        role = node.get_role_name()
        name = node.get_name() or ""
        control = role in CONTROL_ROLES or (_has(node, Atspi.StateType.FOCUSABLE) and role not in CONTENT_ROLES)
        if control and not name.strip() and showing(node):
            found.append("%s in %s" % (role, " / ".join(path) or "(top)"))
        # Children of a combo box or a multi-line text are its own parts.
        if role in ("combo box",):
            return
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                visit(child, path + ["%s '%s'" % (role, name)])
    visit(root, [])
    return found


class Lotvel:
    """One running lotvel: started with its arguments from `bin_dir`, ended
    when the `with` block ends (SIGTERM, then SIGKILL)."""

    def __init__(self, bin_dir, *arguments, env=None, timeout=30.0, command=None):
        """`command`, when given, starts lotvel instead of bin_dir/lotvel with
        `arguments` (a script that starts it, such as the demo): the program
        is then the lotvel among its descendants, and the whole process group
        ends with it."""
        self.session = session()
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        environment.update(env or {})
        self.group = command is not None
        self.process = subprocess.Popen(list(command or [os.path.join(bin_dir, "lotvel")]) + list(arguments),
                                        env=environment, stdin=subprocess.DEVNULL,
                                        start_new_session=self.group, preexec_fn=_end_with_parent)
        _programs.append(self)
        try:
            self.app = wait_for("lotvel on the accessibility bus", self._application, timeout)
        except BaseException:
            self.end()
            raise

    def _ours(self, pid):
        """Whether `pid` is the started process or, for a command, one it started."""
        while pid > 1:
            if pid == self.process.pid:
                return True
            if not self.group:
                return False
            try:
                with open("/proc/%d/stat" % pid) as f:
                    pid = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                return False
        return False

    def _application(self):
        check(self.process.poll() is None, "lotvel ended at start with status %s" % self.process.returncode)
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and self._ours(app.get_process_id()):
                app.set_cache_mask(Atspi.Cache.NONE)  # states and texts read live
                self.pid = app.get_process_id()
                return app
        return None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.end()

    def end(self):
        if self.group:
            _end_group(self.process)
        elif self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self in _programs:
            _programs.remove(self)

    def wait_exit(self, timeout=10.0):
        """The exit status once the program has ended by itself."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("lotvel still runs %.0f s later" % timeout)

    # -- windows and controls

    def windows(self):
        """The top-level windows shown now."""
        found = []
        for i in range(self.app.get_child_count()):
            w = self.app.get_child_at_index(i)
            if w is not None and showing(w):
                found.append(w)
        return found

    def window(self, title, timeout=10.0, role=None):
        """The shown top-level window with this title (and role), once it shows."""
        return wait_for("the window " + title, lambda: next(
            (w for w in self.windows() if w.get_name() == title and role in (None, w.get_role_name())), None),
            timeout)

    def gone(self, window, timeout=10.0):
        title = window.get_name()
        wait_for(title + " to close", lambda: all(w.get_name() != title for w in self.windows()), timeout)

    def main_window(self):
        return wait_for("the main window",
                        lambda: next((w for w in self.windows() if w.get_role_name() == "frame"), None))

    def find(self, root, role, name=None, timeout=10.0, shown=True):
        """The first control under `root` with this role (and name), once there."""
        def look():
            for node in _walk(root):
                if node.get_role_name() == role and (name is None or _same(node.get_name(), name)) \
                        and (not shown or showing(node)):
                    return node
            return None
        return wait_for("%s '%s' in %s" % (role, name or "", root.get_name()), look, timeout)

    def find_all(self, root, role):
        return [n for n in _walk(root) if n.get_role_name() == role and showing(n)]

    def labelled(self, root, role, label, timeout=10.0):
        """The control with this role whose label (a "labelled by" relation,
        as a buddy gives it) is named `label`: a combo box on Linux is named
        by its entry, its label comes as that relation."""
        def look():
            for node in _walk(root):
                if node.get_role_name() != role or not showing(node):
                    continue
                for relation in node.get_relation_set() or []:
                    if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY and any(
                            _same(relation.get_target(i).get_name(), label) for i in range(relation.get_n_targets())):
                        return node
            return None
        return wait_for("%s labelled '%s' in %s" % (role, label, root.get_name()), look, timeout)

    def described(self, root, description, role="label"):
        """The control whose accessible description is `description`."""
        return wait_for("%s described '%s'" % (role, description), lambda: next(
            (n for n in _walk(root) if n.get_role_name() == role and n.get_description() == description), None))

    # -- acting

    def act(self, node, *names):
        """Runs the node's first action among `names` (its first action when
        none is given); see _Session.call."""
        check("Action" in node.get_interfaces(), "%s '%s' has no action" % (node.get_role_name(), node.get_name()))
        available = [node.get_action_name(i) for i in range(node.get_n_actions())]
        index = next((available.index(n) for n in names if n in available), 0 if not names else None)
        check(index is not None, "%s '%s' offers %s, not %s" % (node.get_role_name(), node.get_name(),
                                                                   available, names))
        self.session.call(node, "Action", "DoAction", self.session.GLib.Variant("(i)", (index,)))

    def press(self, root, caption, timeout=10.0):
        button = self.find(root, "push button", caption, timeout)
        wait_for("«%s» enabled" % caption, lambda: enabled(button), timeout)
        self.act(button, "Press", "press", "click")

    def menu(self, *path):
        """Triggers the menu item at the end of `path` in the main window's
        menu bar, e.g. menu("Файл", "Открыть файл...")."""
        node = self.find(self.main_window(), "menu bar", shown=False)
        for caption in path:
            node = wait_for("the menu item " + " → ".join(path), lambda: next(
                (n for n in _walk(node) if n is not node and n.get_role_name().endswith("menu item")
                 and _same(n.get_name(), caption)), None))
        check(enabled(node), "the menu item %s is disabled" % " → ".join(path))
        self.act(node, "Press", "press", "click", "Toggle")

    def menu_item(self, *path):
        node = self.find(self.main_window(), "menu bar", shown=False)
        for caption in path:
            node = self.find(node, "menu item", caption, shown=False)
        return node

    def _replace_text(self, box, value):
        check("EditableText" in box.get_interfaces(), "the box %s cannot be edited" % box.get_name())
        self.session.call(box, "EditableText", "SetTextContents", self.session.GLib.Variant("(s)", (value,)))
        wait_for("%s to read %s" % (box.get_name(), value), lambda: text(box) == value)

    def type(self, root, label, value):
        """Replaces the text of the edit box named `label` at once, as a
        paste would, and waits until it reads so."""
        box = self.find(root, "text", label)
        self._replace_text(box, value)
        return box

    def choose(self, root, combo_name, item):
        """Makes `item` the current entry of the combo box named
        `combo_name` (None: the first one; or the combo box's node itself):
        typed into an editable one, else picked with the keyboard."""
        combo = combo_name if combo_name is not None and not isinstance(combo_name, str) \
            else self.find(root, "combo box", combo_name)
        box = next((n for n in _walk(combo) if n.get_role_name() == "text"), None)
        if box is not None:
            self._replace_text(box, item)
            return
        items = [n.get_name() for n in _walk(combo) if n.get_role_name() == "list item"]
        check(item in items, "%s is not among %s" % (item, items))
        self.keyboard(self._window_of(combo))
        combo.grab_focus()
        self.key("Home")
        for _ in range(items.index(item)):
            self.key("Down")
        wait_for("the combo box to show " + item, lambda: item in (combo.get_name(), text(combo)))

    def pick(self, root, label, item):
        """Chooses `item` in the list box labelled `label` as a user does: a
        click opens its list, the arrow keys go to the item, Return takes it
        (nothing is chosen on the way)."""
        combo = self.labelled(root, "combo box", label)
        items = [n.get_name() for n in _walk(combo) if n.get_role_name() == "list item"]
        check(item in items, "%s is not among %s" % (item, items))
        self.bring_into_sight(combo)
        self.click(combo)
        time.sleep(0.5)
        for _ in range(items.index(item) - items.index(text(combo))):
            self.key("Down")
        self.key("Return")
        wait_for("«%s» to show %s" % (label, item), lambda: text(combo) == item)

    def bring_into_sight(self, node):
        """Scrolls `node` up or down into sight as a user does, with the mouse
        wheel over the scroll bar of what cuts it off, so that a click lands
        on it (a wheel over the controls would turn a list box)."""
        def inside(inner, outer):
            return outer.width <= 0 or outer.height <= 0 or (
                outer.y <= inner.y and inner.y + inner.height <= outer.y + outer.height)

        def clipping():
            """The extents of the first ancestor that cuts the node off, and
            the node's; None when it is in sight."""
            e = node.get_extents(Atspi.CoordType.SCREEN)
            parent = node.get_parent()
            while parent is not None and parent.get_role_name() != "application":
                outer = parent.get_extents(Atspi.CoordType.SCREEN)
                if not inside(e, outer):
                    return outer, e
                parent = parent.get_parent()
            return None

        for _ in range(40):
            cut = clipping()
            if cut is None:
                return
            outer, e = cut
            x, y = outer.x + outer.width - 6, outer.y + outer.height // 2
            Atspi.generate_mouse_event(x, y, "abs")
            time.sleep(0.05)
            Atspi.generate_mouse_event(x, y, "b5c" if e.y + e.height > outer.y + outer.height else "b4c")
            time.sleep(0.15)
        check(clipping() is None, "%s '%s' could not be scrolled into sight" % (node.get_role_name(),
                                                                               node.get_name()))

    def answer(self, button="OK", timeout=10.0):
        """Answers the message box or modal dialog on top with `button` and
        returns its texts, one a line."""
        def on_top():
            shown = self.windows()
            return next((w for w in shown if w.get_role_name() == "alert"), None) or \
                next((w for w in shown if w.get_role_name() == "dialog"), None)
        box = wait_for("a message box", on_top, timeout)
        said = "\n".join(n.get_name() for n in _walk(box) if n.get_role_name() == "label" and n.get_name())
        self.press(box, button)
        wait_for("the box to close", lambda: box not in self.windows() or not showing(box), timeout)
        return said

    def status(self, panel):
        """The text of the main window's status panel described as `panel`."""
        return text(self.described(self.main_window(), panel))

    # -- the pointer and the keyboard (X input, as a user gives it)

    def point(self, node, fx=0.5, fy=0.5):
        """The screen point at fractions `fx`, `fy` of the node's extent."""
        e = node.get_extents(Atspi.CoordType.SCREEN)
        check(e.width > 0 and e.height > 0, "%s '%s' has no extent" % (node.get_role_name(), node.get_name()))
        return e.x + int(e.width * fx), e.y + int(e.height * fy)

    def move(self, node, fx=0.5, fy=0.5):
        x, y = self.point(node, fx, fy)
        Atspi.generate_mouse_event(x, y, "abs")
        return x, y

    def nudge(self):
        """Moves the pointer a pixel and back, so the window under it hears
        where it is."""
        Atspi.generate_mouse_event(1, 0, "rel")
        time.sleep(0.05)
        Atspi.generate_mouse_event(-1, 0, "rel")

    def wheel(self, node, notches=1):
        """Turns the mouse wheel toward the user over the node's middle."""
        x, y = self.move(node)
        time.sleep(0.05)
        for _ in range(notches):
            Atspi.generate_mouse_event(x, y, "b5c")
            time.sleep(0.1)

    def screenshot(self, path):
        """The whole virtual screen as a PNG."""
        self.session.x.grab(path)

    def click(self, node, fx=0.5, fy=0.5, button=1):
        x, y = self.move(node, fx, fy)
        time.sleep(0.05)
        Atspi.generate_mouse_event(x, y, "b%dc" % button)
        return x, y

    def _window_of(self, node):
        while node.get_parent() is not None and node.get_parent().get_role_name() != "application":
            node = node.get_parent()
        return node

    def keyboard(self, window):
        """Gives `window` the keyboard, as a click on its title would."""
        title = window.get_name()
        xid = wait_for("the X window " + title, lambda: self.session.x.window(self.pid, title))
        self.session.x.focus(xid)
        wait_for(title + " active", lambda: _has(window, Atspi.StateType.ACTIVE))

    def key(self, name, window=None):
        """Presses and releases the key with this X name ("F1", "Return")."""
        if window is not None:
            self.keyboard(window)
        Atspi.generate_keyboard_event(self.session.x.keysym(name), None, Atspi.KeySynthType.SYM)

    def window_id(self, window):
        """The X window of a shown top-level window, found by its title: held
        for a window whose title another window takes later."""
        title = window.get_name()
        return wait_for("the X window " + title, lambda: self.session.x.window(self.pid, title))

    def close(self, window):
        """Closes a window (or the X window `window_id` gave) as its close box
        would (WM_DELETE_WINDOW)."""
        self.session.x.close(window if isinstance(window, int) else self.window_id(window))
