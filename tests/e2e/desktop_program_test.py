#!/usr/bin/python3
"""The desktop program end to end: the real quillon under a virtual display (Xvfb) and a private
session bus, with the stand-in tray host of tests/support/tools, in a network namespace of its own where
only loopback exists.

What it proves: the page is served, the bridge carries its bootstrap call and the answer back, and
the page's web process runs its script without the JIT; the tray item carries its id, title, icon
and two-entry menu; a close hides the main window; a left click on the tray icon, the tray's "show"
entry and a second start each bring it back (the second start
ends at once and makes no second tray item); `quillon invoke` runs inside the running program;
the check-up window opens once, on the check page, through the system proxy; another user who
reaches the session bus cannot run a command; and every way of
ending the program (tray quit, SIGTERM, SIGINT, SIGHUP, the display going away) runs the exit cleanup, which puts the
system proxy back from its backup, except in safe mode, where the system proxy is left alone.
What it cannot see: a real desktop's tray host, window manager and session manager.

Usage: desktop_program_test.py PATH-TO-quillon"""
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

NETNS_MARK = 'QUILLON_DESKTOP_TEST_IN_NETNS'
SKIP = 77

MAIN_TITLE = 'quillon'
CHECK_TITLE = 'quillon 标准体检 — ip.net.coffee/claude'
PAGE_PROGRAM = 'quillon-page'
TRAY_TITLE = 'quillon · 静态 ISP 防泄漏护盾（后台运行中）'
MENU_SHOW = '打开 quillon'
MENU_QUIT = '退出 quillon（自动还原网络）'
MENU_START = '开启防泄漏护盾'
MENU_STOP = '关闭防泄漏护盾'
MENU_RESTORE = '恢复原有网络'
STATE_ON = '护盾已开启 · 127.0.0.1:17890'
STATE_OFF = '护盾未开启'
STATE_LEFT_BEHIND = '护盾未正常结束 · 系统代理仍指向 127.0.0.1:17890'
USER_PROXY_OVERRIDE = 'localhost;127.*'
# A session bus that starts no services of its own (portals, accessibility): only what the test runs.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">%s
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def enter_own_network_namespace():
    """Re-runs this script in a new network namespace with only loopback up, so nothing the
    program or its web views do can leave the machine, and with a folder of X sockets of its own:
    X servers in other namespaces may take the same display number, and a client that connects
    through the socket file (python-xlib does) would otherwise reach whichever of them made it last."""
    if os.environ.get(NETNS_MARK) == '1':
        return
    env = dict(os.environ, **{NETNS_MARK: '1'})
    inner = ['sh', '-c', 'ip link set lo up && mkdir -p /tmp/.X11-unix && '
             'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"', 'sh', sys.executable] + sys.argv
    for unshare in (['unshare', '--net', '--mount'], ['unshare', '--net', '--mount', '--map-root-user']):
        probe = subprocess.run(unshare + ['true'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            sys.stdout.flush()
            os.execvpe(unshare[0], unshare + ['--'] + inner, env)
    print('SKIP: cannot create a network and mount namespace here (unshare --net --mount failed)')
    sys.exit(SKIP)


def wait_for(what, check, limit=45.0, context=None):
    """Polls `check` until it answers something true, for at most `limit` seconds."""
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError('timed out waiting for %s%s' % (what, '; ' + str(context()) if context else ''))
        time.sleep(0.1)


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


class RefusingProxy:
    """A system proxy on loopback that records each request line and refuses it."""

    def __init__(self):
        self.requests = []
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(('127.0.0.1', 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(5)
                try:
                    line = conn.recv(4096).split(b'\r\n', 1)[0].decode('latin-1')
                    self.requests.append(line)
                    conn.sendall(b'HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')
                except OSError:
                    pass


class VirtualDisplay:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1400x900x24', '-nolisten', 'tcp'],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.name = ':' + numbers.readline().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Session:
    """One run of the program: its own folders, session bus, tray host and self-check record."""

    def __init__(self, quillon, display, proxy, safe_mode=False, bus_for_all_users=False):
        self.quillon = quillon
        self.proxy = proxy
        self.home = tempfile.mkdtemp(prefix='quillon-desktop-')
        self.dirs = {name: os.path.join(self.home, name) for name in ('data', 'config', 'cache', 'runtime')}
        for path in self.dirs.values():
            os.makedirs(path, mode=0o700)
        self.record = os.path.join(self.home, 'selftest.jsonl')
        self.runtime_dir = os.path.join(self.dirs['data'], 'quillon', 'runtime')
        self.keyfile = os.path.join(self.dirs['config'], 'glib-2.0', 'settings', 'keyfile')
        bus_config = os.path.join(self.home, 'bus.conf')
        bus_dir, admit = self.dirs['runtime'], ''
        if bus_for_all_users:
            # A bus that other users may reach, as a misconfigured or shared one would be: the
            # program's own check is then all that stands between them and its commands.
            bus_dir, admit = os.path.join(self.home, 'bus'), '\n    <allow user="*"/>'
            os.makedirs(bus_dir)
            for folder in (self.home, bus_dir):
                os.chmod(folder, 0o711)
        with open(bus_config, 'w') as out:
            out.write(BUS_CONFIG % (bus_dir, admit))
        self.bus = subprocess.Popen(['dbus-daemon', '--config-file=' + bus_config, '--nofork', '--print-address=1'],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.bus.stdout.readline().strip()
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ('WAYLAND_DISPLAY', 'QUILLON_SAFE_MODE', 'XDG_CURRENT_DESKTOP')}
        self.env.update({
            'HOME': self.home, 'DISPLAY': display, 'GDK_BACKEND': 'x11',
            'DBUS_SESSION_BUS_ADDRESS': address, 'NO_AT_BRIDGE': '1',
            'XDG_DATA_HOME': self.dirs['data'], 'XDG_CONFIG_HOME': self.dirs['config'],
            'XDG_CACHE_HOME': self.dirs['cache'], 'XDG_RUNTIME_DIR': self.dirs['runtime'],
            'GSETTINGS_BACKEND': 'keyfile', 'WEBKIT_DISABLE_COMPOSITING_MODE': '1',
            'QUILLON_SELFTEST_FILE': self.record,
            # The proxy resolver that follows the desktop's GSettings system proxy.
            'XDG_CURRENT_DESKTOP': 'GNOME',
        })
        if safe_mode:
            self.env['QUILLON_SAFE_MODE'] = '1'
        self.program = None
        self.tray_host = subprocess.Popen(
            ['/usr/bin/python3', os.path.join(os.environ['QUILLON_TEST_TOOLS'], 'fake_tray_host.py'), 'watcher'],
            env=self.env, stdout=subprocess.PIPE, text=True)
        if self.tray_host.stdout.readline().strip() != 'watcher: up':
            self.close()
            raise AssertionError('the stand-in tray host did not start')

    # --- the host as the shield leaves it: system proxy taken over, the user's own in the backup
    def take_over_system_proxy(self):
        os.makedirs(os.path.dirname(self.keyfile), exist_ok=True)
        with open(self.keyfile, 'w') as out:
            out.write("[system/proxy]\nmode='manual'\nignore-hosts=@as []\n\n")
            for protocol in ('http', 'https'):
                out.write("[system/proxy/%s]\nhost='127.0.0.1'\nport=%d\n\n" % (protocol, self.proxy.port))
        os.makedirs(self.runtime_dir, mode=0o700, exist_ok=True)
        with open(self.backup_path(), 'w') as out:
            json.dump({'proxy_enable': 0, 'proxy_server': '', 'proxy_override': USER_PROXY_OVERRIDE}, out)

    def backup_path(self):
        return os.path.join(self.runtime_dir, 'prev_sysproxy.json')

    def proxy_mode(self):
        with open(self.keyfile) as text:
            found = re.search(r"^\[system/proxy\]$(?:(?!^\[).)*?^mode='([a-z]+)'", text.read(), re.M | re.S)
        return found.group(1) if found else None

    def expect_system_proxy_restored(self):
        expect(self.proxy_mode() == 'none', 'the system proxy was not switched back off: %s' % self.proxy_mode())
        expect(not os.path.exists(self.backup_path()), 'the system proxy backup was not used up')

    def expect_system_proxy_untouched(self):
        expect(self.proxy_mode() == 'manual', 'the system proxy was changed: %s' % self.proxy_mode())
        expect(os.path.exists(self.backup_path()), 'the system proxy backup is gone')

    # --- the program
    def start(self):
        self.program = subprocess.Popen([self.quillon], env=self.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.wait_event('the tray', lambda e: e['event'] == 'tray_ready')
        self.wait_event('the page', lambda e: e['event'] == 'page_loaded')
        self.wait_tray_registered()

    def run(self, *args, limit=60):
        return subprocess.run([self.quillon] + list(args), env=self.env, capture_output=True, text=True,
                              timeout=limit)

    def call_invoke_as(self, uid, command, args):
        """Calls the program's Invoke method on the session bus directly, as the user `uid`."""
        argv = ['gdbus', 'call', '--session', '--dest', 'io.quillon.Shield', '--object-path',
                '/io/quillon/Shield/Commands', '--method', 'io.quillon.Shield.Commands.Invoke', command,
                json.dumps(args)]
        if uid != os.getuid():
            argv = ['setpriv', '--reuid=%d' % uid, '--regid=%d' % uid, '--clear-groups'] + argv
        return subprocess.run(argv, env=dict(self.env, HOME='/'), capture_output=True, text=True, timeout=30)

    def descendants(self):
        """The program's processes below it (its WebKit processes), as (pid, name)."""
        found, queue = [], [self.program.pid]
        while queue:
            pid = queue.pop()
            for listed in glob.glob('/proc/%d/task/*/children' % pid):
                try:
                    with open(listed) as children:
                        queue.extend(int(child) for child in children.read().split())
                except FileNotFoundError:
                    pass
            if pid == self.program.pid:
                continue
            try:
                with open('/proc/%d/comm' % pid) as comm:
                    found.append((pid, comm.read().strip()))
            except FileNotFoundError:
                pass
        return found

    def mapped_files(self):
        """The files the program itself (not its descendants) has mapped."""
        with open('/proc/%d/maps' % self.program.pid) as maps:
            return sorted({line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6})

    def page_program_environment(self):
        """The environment the one page program below the program was started with."""
        pages = [pid for pid, name in self.descendants() if name == PAGE_PROGRAM]
        expect(len(pages) == 1, 'not one page program below the program: %s' % self.descendants())
        with open('/proc/%d/environ' % pages[0], 'rb') as environ:
            pairs = [item.decode(errors='replace').partition('=') for item in environ.read().split(b'\0') if item]
        return {name: value for name, _, value in pairs}

    def events(self):
        try:
            with open(self.record) as lines:
                return [json.loads(line) for line in lines if line.strip()]
        except FileNotFoundError:
            return []

    def wait_event(self, what, match, count=1):
        return wait_for(what, lambda: [e for e in self.events() if match(e)][count - 1:] and
                        [e for e in self.events() if match(e)][count - 1])

    def exit_code(self, limit=30):
        try:
            return self.program.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            raise AssertionError('the program did not end')

    def tray(self, *args):
        done = self.ask_tray_host(*args)
        expect(done.returncode == 0, 'tray host %s failed: %s' % (args, done.stderr))
        return done.stdout

    def ask_tray_host(self, *args):
        return subprocess.run(['/usr/bin/python3', os.path.join(os.environ['QUILLON_TEST_TOOLS'],
                                                                 'fake_tray_host.py')] + list(args),
                              env=self.env, capture_output=True, text=True, timeout=30)

    def wait_tray_registered(self):
        """The item reaches the host's watcher over the bus a moment after the program made it."""
        wait_for('the tray item on the watcher', lambda: self.ask_tray_host('menu').returncode == 0, limit=60)

    # --- windows, as the X server sees them
    def windows(self, title, visible=True):
        args = ['xdotool', 'search'] + (['--onlyvisible'] if visible else []) + ['--name', '^%s$' % re.escape(title)]
        found = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=10)
        return found.stdout.split()

    def window_size(self, window):
        shown = subprocess.run(['xdotool', 'getwindowgeometry', window], env=self.env, capture_output=True,
                               text=True, timeout=10).stdout
        return re.search(r'Geometry: (\d+x\d+)', shown).group(1)

    def request_close(self, window):
        """What a window manager does when the user clicks the close button: WM_DELETE_WINDOW."""
        from Xlib import X, display, protocol
        screen = display.Display(self.env['DISPLAY'])
        target = screen.create_resource_object('window', int(window))
        delete = screen.intern_atom('WM_DELETE_WINDOW')
        message = protocol.event.ClientMessage(window=target, client_type=screen.intern_atom('WM_PROTOCOLS'),
                                               data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        target.send_event(message, event_mask=X.NoEventMask)
        screen.flush()
        screen.close()

    def close_window(self, what, window, closed):
        """Asks the window to close until `closed()` holds. Under Xvfb without a window manager,
        GTK now and then drops a close request that arrives right after the window was shown
        again, and on a loaded machine the first answer can take seconds; a user would wait and
        click once more, and so does this (five tries at most, the first after a short pause)."""
        time.sleep(0.5)
        for _ in range(5):
            self.request_close(window)
            try:
                return wait_for(what, closed, limit=8)
            except AssertionError:
                pass
        raise AssertionError('%s: five close requests went unanswered; %s' % (what, self.events()[-6:]))

    def screenshot(self, path):
        subprocess.run(['import', '-window', 'root', path], env=self.env, check=True, timeout=30)
        print('screenshot: ' + path)

    def close(self):
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        for helper in (self.tray_host, self.bus):
            helper.terminate()
            helper.wait(timeout=10)
        shutil.rmtree(self.home, ignore_errors=True)


def check_page_and_bridge(s):
    loaded = s.wait_event('the page', lambda e: e['event'] == 'page_loaded')
    expect(loaded['uri'] == 'quillon://app/index.html', 'the page came from ' + loaded['uri'])
    status = s.wait_event('the bootstrap call', lambda e: e['event'] == 'bridge' and e['command'] == 'get_shield_status')
    expect(status['outcome'] in ('ok', 'failed'), 'the bridge did not run the command: %s' % status)
    if status['outcome'] == 'ok':
        for key in ('shield_active', 'routing_mode', 'mixed_port', 'last_message'):
            expect(key in status['keys'], 'the shield status reached the page without %s: %s' % (key, status))
    else:
        expect(status['text'], 'a failed call reached the page without its text')
    for call in [e for e in s.events() if e['event'] == 'bridge' and e['command'] == 'load_profile']:
        expect(call['outcome'] == 'ok' and call['type'] == 'null', 'load_profile without a profile: %s' % call)
    # The page's script runs without the JIT: its web process inherits the setting.
    web = [pid for pid, name in s.descendants() if name.startswith('WebKitWebProces')]
    expect(web, 'no web process below the program: %s' % s.descendants())
    with open('/proc/%d/environ' % web[0], 'rb') as environ:
        expect(b'JSC_useJIT=false' in environ.read().split(b'\0'), 'the web process runs the page with the JIT')


def check_main_window_and_tray(s):
    shown = wait_for('the main window', lambda: s.windows(MAIN_TITLE))
    expect(len(shown) == 1, 'more than one main window: %s' % shown)
    expect(s.window_size(shown[0]) == '1060x740', 'main window size ' + s.window_size(shown[0]))
    # The host as a quillon killed mid-shield leaves it: the tray says so before any window asks.
    menu = expect_tray(s, 'quillon-shield-left-behind', STATE_LEFT_BEHIND, [MENU_START, MENU_RESTORE])
    expect('Id: quillon-tray' in menu, 'tray id missing:\n' + menu)
    return shown[0]


def expect_tray(s, icon, state, switches):
    """Waits until the tray shows the icon, the state in its title and as its first, disabled entry,
    the switches, then "show" and "quit"; answers the menu."""
    wanted = [state + ' (disabled)'] + switches + [MENU_SHOW, MENU_QUIT]

    def shown():
        # While the item swaps its menu, the host may not reach it for a moment: asked again.
        asked = s.ask_tray_host('menu')
        menu = asked.stdout if asked.returncode == 0 else ''
        named = re.search(r'^IconName: (.*)$', menu, re.M)
        entries = re.findall(r'^entry \d+: (.*)$', menu, re.M)
        return menu if named and named.group(1) == icon and entries == wanted and \
            'Title: %s · %s' % (TRAY_TITLE, state) in menu else None

    menu = wait_for('the tray to show %s with %s' % (icon, wanted), shown, limit=30,
                    context=lambda: s.ask_tray_host('menu').stdout)
    folder = re.search(r'^IconThemePath: (.*)$', menu, re.M)
    expect(folder and os.path.isfile(os.path.join(folder.group(1), icon + '.png')),
           'the tray names an icon that is not in its folder:\n' + menu)
    return menu


def hide_by_closing(s, window):
    s.close_window('the main window to hide', window, lambda: not s.windows(MAIN_TITLE))
    expect(s.windows(MAIN_TITLE, visible=False), 'closing destroyed the main window instead of hiding it')
    expect(s.program.poll() is None, 'closing the main window ended the program')


def check_ways_back_to_the_main_window(s, window):
    ways = [
        ('a left click on the tray icon', lambda: s.tray('activate')),
        ('the tray entry "show"', lambda: s.tray('click', MENU_SHOW)),
        ('a second start', lambda: check_second_start(s)),
    ]
    for name, bring_back in ways:
        hide_by_closing(s, window)
        bring_back()
        wait_for('%s to show the main window' % name, lambda: s.windows(MAIN_TITLE) == [window],
                 context=lambda: s.events()[-6:])


def check_page_let_go_while_hidden(s, window):
    """A window hidden for a while lets go of its page: the page program and its WebKit processes
    end and the program hands its idle memory back; shown again, the page is built anew in a new
    window and answered. Answers the new window."""
    released = len([e for e in s.events() if e['event'] == 'page_released'])
    returned = len([e for e in s.events() if e['event'] == 'idle_memory_returned'])
    hide_by_closing(s, window)
    s.wait_event('the page let go of', lambda e: e['event'] == 'page_released', count=released + 1)
    wait_for('the page program and its WebKit processes to end', lambda: not s.descendants(), limit=30,
             context=s.descendants)
    mapped = s.mapped_files()
    web_engine = [path for path in mapped if re.search(r'/lib(webkit2gtk|javascriptcoregtk|LLVM)', path)]
    expect(not web_engine, 'the program keeps the web engine mapped while no window is open: %s' % web_engine)
    # The page comes back after the program has handed its idle memory back to the system.
    s.wait_event('the idle memory handed back', lambda e: e['event'] == 'idle_memory_returned', count=returned + 1)
    answered = len([e for e in s.events() if e['event'] == 'bridge' and e['command'] == 'get_shield_status'])
    s.tray('activate')
    shown = wait_for('the main window shown again', lambda: len(s.windows(MAIN_TITLE)) == 1 and s.windows(MAIN_TITLE))
    s.wait_event('the page built anew', lambda e: e['event'] == 'page_rebuilt')
    status = s.wait_event('the new page\'s first call', lambda e: e['event'] == 'bridge' and
                          e['command'] == 'get_shield_status', count=answered + 1)
    expect(status['outcome'] == 'ok', 'the rebuilt page was not answered: %s' % status)
    names = [name for _, name in s.descendants()]
    expect(PAGE_PROGRAM in names and [name for name in names if name.startswith('WebKitWebProces')],
           'no page program with a web process for the rebuilt page: %s' % names)
    expect(STARTUP_ID not in s.page_program_environment().values(),
           'the launcher\'s start-up notice went to a page program after the first')
    return shown[0]


# The page's scan for a local VPN, answered this long after it was asked in this test's main
# scenario (a test hook), so that the page is let go of while it runs. The page is let go of 3 s
# after the hide; the rest leaves room for a loaded machine between the call and the hide.
SLOW_COMMAND, SLOW_ANSWER_MS = 'detect_local_vpn', 12000


def check_answer_after_the_page_let_go(s, window):
    """A command still running when the window is hidden answers after the page was let go of: the
    answer is dropped, the program goes on, and the page shown again is answered. Answers the new
    window."""
    # Every scan waits as long, so the answers come in the order of the calls.
    rebuilt = [e for e in s.events() if e['event'] == 'page_rebuilt'][-1]['unix_ms']
    call = s.wait_event('the page\'s scan to start', lambda e: e['event'] == 'bridge_called' and
                        e['command'] == SLOW_COMMAND and e['unix_ms'] >= rebuilt)
    calls = [e for e in s.events() if e['event'] == 'bridge_called' and e['command'] == SLOW_COMMAND]
    released = len([e for e in s.events() if e['event'] == 'page_released'])
    hide_by_closing(s, window)
    let_go = s.wait_event('the page let go of', lambda e: e['event'] == 'page_released', count=released + 1)
    late = s.wait_event('the scan\'s answer', lambda e: e['event'] == 'bridge' and e['command'] == SLOW_COMMAND,
                        count=calls.index(call) + 1)
    expect(late['unix_ms'] > let_go['unix_ms'], 'the scan was answered before the page was let go of')
    time.sleep(0.3)
    expect(s.program.poll() is None, 'an answer to a page let go of ended the program')
    answered = len([e for e in s.events() if e['event'] == 'bridge' and e['command'] == 'get_shield_status'])
    s.tray('activate')
    shown = wait_for('the main window shown again', lambda: len(s.windows(MAIN_TITLE)) == 1 and s.windows(MAIN_TITLE))
    status = s.wait_event('the new page\'s first call', lambda e: e['event'] == 'bridge' and
                          e['command'] == 'get_shield_status', count=answered + 1)
    expect(status['outcome'] == 'ok', 'the page shown after a dropped answer was not answered: %s' % status)
    return shown[0]


def expect_quiet_output(output):
    """What the program wrote holds no GLib, GTK or WebKit warning or error."""
    noisy = [line for line in output.splitlines() if re.search(r'CRITICAL|WARNING|ERROR|[Ee]rror', line)]
    expect(not noisy, 'the program reported problems:\n' + '\n'.join(noisy[:20]))


def check_second_start(s):
    second = s.run(limit=60)
    expect(second.returncode == 0, 'the second start ended with %d: %s' % (second.returncode, second.stdout))
    s.wait_event('the second start', lambda e: e['event'] == 'second_instance')
    expect(s.program.poll() is None, 'the second start ended the first program')
    items = s.tray('items').split()
    expect(len(items) == 1, 'tray items after a second start: %s' % items)


def check_page_program_lost(s, window):
    """A page program that ends on its own (a crash) takes its windows along; the program goes on,
    and the next show starts the page anew. Answers the new window."""
    pages = [pid for pid, name in s.descendants() if name == PAGE_PROGRAM]
    expect(len(pages) == 1, 'not one page program below the program: %s' % s.descendants())
    ended = len([e for e in s.events() if e['event'] == 'page_ended'])
    os.kill(pages[0], signal.SIGKILL)
    s.wait_event('the page program\'s end noticed', lambda e: e['event'] == 'page_ended', count=ended + 1)
    wait_for('the main window to go with it', lambda: not s.windows(MAIN_TITLE))
    expect(s.program.poll() is None, 'the end of the page program ended the program')
    answered = len([e for e in s.events() if e['event'] == 'bridge' and e['command'] == 'get_shield_status'])
    s.tray('click', MENU_SHOW)
    shown = wait_for('the main window shown again', lambda: len(s.windows(MAIN_TITLE)) == 1 and s.windows(MAIN_TITLE))
    status = s.wait_event('the new page\'s first call', lambda e: e['event'] == 'bridge' and
                          e['command'] == 'get_shield_status', count=answered + 1)
    expect(status['outcome'] == 'ok', 'the page shown after the page program was lost was not answered: %s' % status)
    return shown[0]


def check_invoke_runs_inside(s):
    changed = s.run('invoke', 'set_routing_mode', '{"mode":"global"}')
    s.wait_event('the forwarded call', lambda e: e['event'] == 'invoke_forwarded' and e['command'] == 'set_routing_mode')
    status = s.run('invoke', 'get_shield_status')
    s.wait_event('the forwarded call', lambda e: e['event'] == 'invoke_forwarded' and e['command'] == 'get_shield_status')
    expect(status.returncode in (0, 1), 'get_shield_status: %d %s' % (status.returncode, status.stderr))
    if changed.returncode == 0 and status.returncode == 0:
        # A process of its own would start from the rule mode: this answer saw the running state.
        expect(json.loads(status.stdout)['routing_mode'] == 'global', 'status: ' + status.stdout)
    unknown = s.run('invoke', 'provision_server')
    expect(unknown.returncode == 2, 'provision_server answered %d' % unknown.returncode)
    s.wait_event('the forwarded call', lambda e: e['event'] == 'invoke_forwarded' and e['command'] == 'provision_server')


def check_ip_check_window(s):
    for _ in range(2):
        opened = s.run('invoke', 'open_claude_ip_check_window')
        expect(opened.returncode == 0 and opened.stdout == 'null\n', 'open: %d %s' % (opened.returncode, opened.stderr))
    windows = wait_for('the check-up window', lambda: s.windows(CHECK_TITLE))
    expect(len(windows) == 1, 'check-up windows: %s' % windows)
    expect(s.window_size(windows[0]) == '1100x780', 'check-up window size ' + s.window_size(windows[0]))
    opened_events = [e for e in s.events() if e['event'] == 'window_opened']
    expect(len(opened_events) == 1 and opened_events[0]['url'] == 'https://ip.net.coffee/claude/',
           'check-up window openings: %s' % opened_events)
    wait_for('the check page to be asked for through the system proxy',
             lambda: 'CONNECT ip.net.coffee:443 HTTP/1.1' in s.proxy.requests)

    reloaded = s.run('invoke', 'reload_claude_ip_check_window')
    expect(reloaded.returncode == 0, 'reload: %s' % reloaded.stderr)
    s.wait_event('the reload', lambda e: e['event'] == 'window_navigated' and e['url'] == 'https://ip.net.coffee/claude/')

    s.close_window('the check-up window to close', windows[0], lambda: not s.windows(CHECK_TITLE, visible=False))
    reopened = s.run('invoke', 'reload_claude_ip_check_window')
    expect(reopened.returncode == 0, 'reload after close: %s' % reopened.stderr)
    wait_for('a new check-up window', lambda: len(s.windows(CHECK_TITLE)) == 1)
    expect(len([e for e in s.events() if e['event'] == 'window_opened']) == 2, 'the reload did not open a window')
    expect(s.windows(MAIN_TITLE, visible=False), 'closing the check-up window closed the main window')


# What a launcher hands the program it starts for its first window.
STARTUP_ID = 'quillon-test-launch_TIME0'


def check_launch_settings_reach_the_page_program(s):
    """The first window is the page program's: the launcher's start-up notice goes to it, and the
    GL the tray program keeps closed is open to it."""
    environment = s.page_program_environment()
    expect(environment.get('DESKTOP_STARTUP_ID') == STARTUP_ID,
           'the page program did not get the start-up notice: %s' % environment.get('DESKTOP_STARTUP_ID'))
    expect('GDK_GL' not in environment, 'the page program was started with GL closed: %s' % environment.get('GDK_GL'))


def scenario_main(quillon, display, proxy, shots):
    s = Session(quillon, display, proxy)
    s.env['DESKTOP_STARTUP_ID'] = STARTUP_ID
    s.env['QUILLON_SELFTEST_SLOW_COMMAND'] = '%s:%d' % (SLOW_COMMAND, SLOW_ANSWER_MS)
    try:
        s.take_over_system_proxy()
        s.start()
        check_launch_settings_reach_the_page_program(s)
        check_page_and_bridge(s)
        window = check_main_window_and_tray(s)
        s.screenshot(os.path.join(shots, 'desktop-main.png'))
        check_ways_back_to_the_main_window(s, window)
        window = check_page_let_go_while_hidden(s, window)
        window = check_answer_after_the_page_let_go(s, window)
        window = check_page_program_lost(s, window)
        check_invoke_runs_inside(s)
        check_ip_check_window(s)
        s.screenshot(os.path.join(shots, 'desktop-check-window.png'))
        expect(os.path.exists(s.backup_path()), 'the system proxy was restored before the program ended')

        s.tray('click', MENU_QUIT)
        code = s.exit_code()
        output = s.program.stdout.read()
        expect(code == 0, 'tray quit ended with %s; output:\n%s' % (code, output))
        expect_quiet_output(output)
        kinds = [e['event'] if e['event'] != 'tray_menu' else 'tray_menu ' + e['entry'] for e in s.events()]
        expect('exited' in kinds and kinds.index('tray_menu quit') < kinds.index('exit_requested') < kinds.index('exited'),
               'exit events: %s' % kinds)
        s.expect_system_proxy_restored()
    finally:
        s.close()


def scenario_tray_follows_the_shield(quillon, display, proxy):
    """The tray's icon, words and switch on a host left behind, after its restore, a refused start
    (the window opens, the page is handed the reason once, the system proxy is left alone), a start
    and a stop, all from the tray."""
    s = Session(quillon, display, proxy)
    vpn = None
    try:
        core = os.path.join(os.environ['QUILLON_BUILD_DIR'], 'tests', 'shield', 'fake_mihomo')
        expect(os.path.isfile(core), 'the stand-in proxy core is not built: ' + core)
        bin_dir = os.path.join(s.dirs['data'], 'quillon', 'bin')
        os.makedirs(bin_dir)
        shutil.copy(core, os.path.join(bin_dir, 'mihomo'))
        s.env['FAKE_MIHOMO_MODE'] = 'listen'
        s.take_over_system_proxy()
        s.start()
        expect_tray(s, 'quillon-shield-left-behind', STATE_LEFT_BEHIND, [MENU_START, MENU_RESTORE])
        s.tray('click', MENU_RESTORE)
        expect_tray(s, 'quillon-shield-off', STATE_OFF, [MENU_START])
        s.expect_system_proxy_restored()

        shown = wait_for('the main window', lambda: s.windows(MAIN_TITLE))
        hide_by_closing(s, shown[0])
        s.tray('click', MENU_START)  # nothing saved: the start is refused
        wait_for('the refused start to open the window', lambda: s.windows(MAIN_TITLE))
        handed = s.wait_event('the page to take the reason', lambda e: e['event'] == 'bridge' and
                              e['command'] == 'take_tray_failure' and e.get('type') == 'string')
        expect(handed['outcome'] == 'ok', 'take_tray_failure: %s' % handed)
        expect_tray(s, 'quillon-shield-off', STATE_OFF, [MENU_START])
        expect(s.proxy_mode() == 'none', 'the refused start changed the system proxy to %s' % s.proxy_mode())
        # The reason is handed once: whoever asks next is told nothing.
        again = s.run('invoke', 'take_tray_failure')
        expect(again.returncode == 0 and again.stdout == 'null\n',
               'the tray failure was handed twice: %d %s' % (again.returncode, again.stdout))
        s.wait_event('the second ask to reach the program', lambda e: e['event'] == 'invoke_forwarded' and
                     e['command'] == 'take_tray_failure')

        vpn_port = free_port()
        vpn = subprocess.Popen(['microsocks', '-i', '127.0.0.1', '-p', str(vpn_port)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for('the local VPN stand-in to listen', lambda: listens(vpn_port), limit=10)
        with open(os.path.join(s.dirs['data'], 'quillon', 'profile.json'), 'w') as out:
            json.dump({'relay_mode': 'local_vpn',
                       'local_vpn': {'kind': 'local_proxy', 'protocol': 'socks5', 'host': '127.0.0.1', 'port': vpn_port},
                       'label': 'tray', 'server_ip': '127.0.0.1:%d' % vpn_port,
                       'provisioned_at': '2026-12-14T05:06:07+00:00',
                       'isp_landing': {'enabled': True, 'server': '127.0.0.1', 'port': vpn_port,
                                       'protocol': 'socks5', 'explicit_protocol': True}}, out)
        s.tray('click', MENU_START)
        expect_tray(s, 'quillon-shield-on', STATE_ON, [MENU_STOP])
        expect(s.proxy_mode() == 'manual', 'the shield is on but the system proxy is %s' % s.proxy_mode())
        expect(listens(17890), 'the shield is on but its core does not listen')
        s.tray('click', MENU_STOP)
        expect_tray(s, 'quillon-shield-off', STATE_OFF, [MENU_START])
        expect(s.proxy_mode() == 'none', 'the stop left the system proxy at %s' % s.proxy_mode())
        handed = [e for e in s.events() if e['event'] == 'bridge' and e['command'] == 'take_tray_failure' and
                  e.get('type') == 'string']
        expect(len(handed) == 1, 'the page was handed the tray failure %d times' % len(handed))
    finally:
        if vpn:
            vpn.kill()
            vpn.wait()
        s.close()


def listens(port):
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=0.5):
            return True
    except OSError:
        return False


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def scenario_other_user_is_refused(quillon, display, proxy):
    """Another user who reaches the program's session bus cannot run its commands."""
    if os.getuid() != 0:
        print('note: not root, so no other user can be taken on; the caller check is left to its unit test')
        return
    s = Session(quillon, display, proxy, bus_for_all_users=True)
    try:
        s.start()
        stranger = s.call_invoke_as(65534, 'set_routing_mode', {'mode': 'global'})
        expect(stranger.returncode != 0, 'another user ran a command: %s' % stranger.stdout)
        expect('org.freedesktop.DBus.Error.AccessDenied' in stranger.stderr and
               'quillon answers only its own user' in stranger.stderr,
               'another user was not refused by the program: %s' % stranger.stderr)
        expect(not [e for e in s.events() if e['event'] == 'invoke_forwarded'],
               'a stranger\'s command reached the dispatcher: %s' % s.events()[-4:])
        # The program's own user, on the same bus, is answered: the refusal came from the caller check.
        owner = s.call_invoke_as(os.getuid(), 'get_shield_status', {})
        expect(owner.returncode == 0 and owner.stdout.startswith("('ok',"), 'the owner was refused: %s %s'
               % (owner.stdout, owner.stderr))
        expect('"routing_mode":"rule"' in owner.stdout, 'the stranger changed the routing mode: %s' % owner.stdout)
    finally:
        s.close()


def scenario_end_by(quillon, display, proxy, how, safe_mode=False):
    s = Session(quillon, display, proxy, safe_mode=safe_mode)
    try:
        s.take_over_system_proxy()
        s.start()
        if how == 'tray quit':
            s.tray('click', MENU_QUIT)
        else:
            s.program.send_signal(how)
        code = s.exit_code()
        expect(code == 0, 'ended by %s with %s; output:\n%s' % (how, code, s.program.stdout.read()))
        if safe_mode:
            s.expect_system_proxy_untouched()
        else:
            s.expect_system_proxy_restored()
    finally:
        s.close()


def scenario_display_lost(quillon, proxy):
    """The session ends under the program: its display goes away before anything asks it to quit."""
    display = VirtualDisplay()
    s = Session(quillon, display.name, proxy)
    try:
        s.take_over_system_proxy()
        s.start()
        display.stop()
        s.exit_code()
        s.expect_system_proxy_restored()
    finally:
        s.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    enter_own_network_namespace()
    for tool in ('Xvfb', 'dbus-daemon', 'xdotool', 'import'):
        if not shutil.which(tool):
            print('FAIL: %s is not installed (scripts/apt/desktop-test.txt)' % tool)
            return 1
    quillon = os.path.abspath(sys.argv[1])
    shots = os.environ.get('QUILLON_BUILD_DIR', tempfile.gettempdir())
    display = VirtualDisplay()
    proxy = RefusingProxy()
    cases = [('main window, bridge, tray, invoke, check-up window, tray quit',
              lambda: scenario_main(quillon, display.name, proxy, shots))]
    for how in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        cases.append(('ended by %s' % how.name, lambda how=how: scenario_end_by(quillon, display.name, proxy, how)))
    cases.append(('display lost', lambda: scenario_display_lost(quillon, proxy)))
    cases.append(('the tray follows and switches the shield',
                  lambda: scenario_tray_follows_the_shield(quillon, display.name, proxy)))
    cases.append(('another user on the bus is refused', lambda: scenario_other_user_is_refused(quillon, display.name, proxy)))
    cases.append(('tray quit in safe mode',
                  lambda: scenario_end_by(quillon, display.name, proxy, 'tray quit', safe_mode=True)))
    passed = failed = 0
    try:
        for name, case in cases:
            try:
                case()
                passed += 1
                print('ok: ' + name, flush=True)
            except Exception:
                failed += 1
                print('FAILED: ' + name, flush=True)
                traceback.print_exc()
    finally:
        display.stop()
    print('%d passed, %d failed' % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
