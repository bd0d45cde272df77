'''NetworkManager stand-in for a building full of monitors

python-dbusmock's NetworkManager template, extended where the tool needs more than the
template gives: a Wi-Fi device whose access points are the monitors of a norvessa-monitor-sim
fleet, activation that takes time and can fail or hang, a RequestScan that takes time and then
updates LastScan, AddAndActivateConnection2 with volatile connections, a device that can only
hold one active connection, and polkit-style refusals on demand. When a connection to one of
the fleet's access points activates, the fleet simulator is told (through its reach control)
to let that monitor answer; when it goes down, nobody answers.

Started by the tests on a private system bus:

    python3 -m dbusmock --system --template fleet_networkmanager.py -p '{"reach_control": ...}'

Parameters (all optional):
    reach_control        the fleet simulator's --reach-control socket; without it the device
                         sees no fleet
    wifi_device          false: NetworkManager has only a wired device (default true)
    wireless_enabled     false: the Wi-Fi radio is off (default true)
    add_and_activate2    false: a NetworkManager older than 1.16, without
                         AddAndActivateConnection2 (default true)
    home_network         SSID of the network that is active at start (default "Site-Office";
                         "" for none)
    activation_delay_ms  how long an activation takes (default 100)
    scan_delay_ms        how long a scan takes (default 100)
    visible              how many of the fleet's access points are seen before the first scan
                         (default all)
    strengths            {ssid: strength 0..100} for chosen access points
    extra_aps            [{"ssid": ..., "strength": ..., "secured": bool}] besides the fleet;
                         "ssid_hex" gives raw SSID bytes instead of "ssid"
    secured              true: the fleet's access points ask for a WPA2 passphrase

Controls for the tests (org.freedesktop.DBus.Mock on /org/freedesktop):
    SetActivation(ssid, delay_ms, outcome)  outcome "activate", "hang" or "fail[:REASON]"
                                            (an active-connection state reason); ssid "" sets
                                            the default for every access point
    SetScan(delay_ms, completes)            completes false: LastScan never changes
    SetPermissionDenied(denied)             polkit refuses scanning, activating, adding and
                                            deleting
    SetRadio(enabled)                       WirelessEnabled
    Restart(parameters)                     start afresh with other parameters (JSON text)
    Summary() -> JSON text                  connections, active connections, the access point
                                            in reach and the last connection request
'''

import json
import socket
import time

import dbus
import dbusmock
from dbusmock import MOCK_IFACE
from gi.repository import GLib

# Everything of the stock template, its D-Bus mock methods included; load() is ours.
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import
from dbusmock.templates import networkmanager as base

DEVICE_PATH = '/org/freedesktop/NetworkManager/Devices/wlan0'
FLAGS_VOLATILE = 0x2
FLAGS_UNSAVED = 0x1

# Active connection state reasons (NMActiveConnectionStateReason).
REASON_NONE = 1
REASON_USER_DISCONNECTED = 2
REASON_DEVICE_DISCONNECTED = 3
REASON_CONNECTION_REMOVED = 11

state = {
    'params': {},
    'activation': {'': (100, 'activate')},
    'scan': (100, True),
    'denied': False,
    'reach': None,          # the SSID the fleet simulator was last told, '' for nobody
    'fleet': {},            # SSID -> fleet entry
    'strengths': {},
    'volatile': set(),      # connection paths NetworkManager deletes when they go down
    'ssids': {},            # connection path -> SSID
    'request': None,        # the last AddAndActivate call
    'counter': 0,
    'timers': set(),        # pending GLib sources of activations and scans
}


def _later(delay_ms, work):
    '''Runs `work` once after the delay, unless Restart() comes first.'''
    holder = {}

    def run():
        state['timers'].discard(holder['id'])
        work()
        return False

    holder['id'] = GLib.timeout_add(max(0, int(delay_ms)), run)
    state['timers'].add(holder['id'])


def _manager():
    return dbusmock.get_object(MANAGER_OBJ)


def _boot_ms():
    return dbus.Int64(int(time.clock_gettime(time.CLOCK_BOOTTIME) * 1000))


def _refuse(settings=False):
    if state['denied']:
        iface = SETTINGS_IFACE if settings else MANAGER_IFACE
        raise dbus.exceptions.DBusException('Not authorized to control networking.',
                                            name=iface + '.PermissionDenied')


def _control(line):
    '''One request to the fleet simulator's reach control; returns its answer line.'''
    path = state['params'].get('reach_control')
    if not path:
        return '[]' if line == 'fleet' else 'ok'
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(10)
        sock.connect(path)
        sock.sendall((line + '\n').encode('UTF-8'))
        answer = b''
        while not answer.endswith(b'\n'):
            chunk = sock.recv(65536)
            if not chunk:
                break
            answer += chunk
    return answer.decode('UTF-8').strip()


def _reach(ssid):
    '''Tells the simulator who answers; returns None or the reason why nobody does.'''
    target = ssid if ssid in state['fleet'] else ''
    if state['reach'] == target:
        return None
    answer = _control(('reach ' + target).strip())
    if answer != 'ok':
        state['reach'] = ''
        _control('reach')
        return answer
    state['reach'] = target
    return None


def _strength(ssid, index):
    if ssid in state['strengths']:
        return int(state['strengths'][ssid])
    # Spread over 31..90 so that the order differs from the fleet's.
    return 90 - (index * 37) % 60


def _add_ap(mock, ssid_bytes, bssid, strength, secured):
    state['counter'] += 1
    security = (base.NM80211ApSecurityFlags.NM_802_11_AP_SEC_KEY_MGMT_PSK if secured
                else base.NM80211ApSecurityFlags.NM_802_11_AP_SEC_NONE)
    name = 'ap%d' % state['counter']
    path = mock.AddAccessPoint(DEVICE_PATH, name, 'x', bssid,
                               base.InfrastructureMode.NM_802_11_MODE_INFRA, 2437, 54000,
                               strength, security)
    # The stock method takes the SSID as text; monitors' and strangers' SSIDs are bytes.
    dbusmock.get_object(path).Set(ACCESS_POINT_IFACE, 'Ssid', dbus.ByteArray(ssid_bytes))
    return path


def _ap_ssids():
    dev = dbusmock.get_object(DEVICE_PATH)
    result = {}
    for path in dev.access_points:
        ssid = bytes(dbusmock.get_object(path).Get(ACCESS_POINT_IFACE, 'Ssid'))
        result[ssid.decode('UTF-8', 'replace')] = path
    return result


def _refresh_fleet(mock, limit=None):
    '''Brings the fleet's access points in line with the simulator: new ones appear, the ones
    whose monitor switched its access point off disappear.'''
    fleet = json.loads(_control('fleet'))
    state['fleet'] = {entry['ap']: entry for entry in fleet}
    present = _ap_ssids()
    for index, entry in enumerate(fleet):
        if limit is not None and index >= limit:
            break
        ssid = entry['ap']
        if entry['ap_on'] and ssid not in present:
            mac = entry['mac']
            bssid = ':'.join(mac[i:i + 2] for i in range(0, 12, 2)).upper()
            _add_ap(mock, ssid.encode('UTF-8'), bssid, _strength(ssid, index),
                    state['params'].get('secured', False))
        elif not entry['ap_on'] and ssid in present:
            mock.RemoveAccessPoint(DEVICE_PATH, present[ssid])


def _wrap_connection(path, ssid, volatile):
    obj = dbusmock.get_object(path)
    obj.ConnectionDelete = _connection_delete
    state['ssids'][path] = ssid
    if volatile:
        state['volatile'].add(path)
    obj.AddProperty(CSETTINGS_IFACE, 'Flags',
                    dbus.UInt32(FLAGS_VOLATILE | FLAGS_UNSAVED if volatile else 0))


def _connection_delete(self):
    _refuse(settings=True)
    path = self.connection_path
    state['ssids'].pop(path, None)
    state['volatile'].discard(path)
    base.ConnectionDelete(self)
    _update_reach()


def _active_of_device():
    dev = dbusmock.get_object(DEVICE_PATH)
    path = str(dev.Get(DEVICE_IFACE, 'ActiveConnection'))
    return None if path == '/' else path


def _update_reach():
    active = _active_of_device()
    ssid = ''
    if active:
        obj = dbusmock.get_object(active)
        if obj.Get(ACTIVE_CONNECTION_IFACE, 'State') == \
                base.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATED:
            ssid = state['ssids'].get(str(obj.Get(ACTIVE_CONNECTION_IFACE, 'Connection')), '')
    _reach(ssid)


def _set_active_state(active_path, new_state, reason):
    obj = dbusmock.get_object(active_path)
    obj.Set(ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(new_state))
    obj.EmitSignal(ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu',
                   [dbus.UInt32(new_state), dbus.UInt32(reason)])
    obj.EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged', 'sa{sv}as',
                   [ACTIVE_CONNECTION_IFACE, {'State': dbus.UInt32(new_state)}, []])


def _take_down(active_path, reason):
    '''Deactivates an active connection as NetworkManager does: DEACTIVATED with its reason,
    then the object goes, and a volatile connection with it.'''
    manager = _manager()
    if active_path not in manager.Get(MANAGER_IFACE, 'ActiveConnections'):
        return
    obj = dbusmock.get_object(active_path)
    conn = str(obj.Get(ACTIVE_CONNECTION_IFACE, 'Connection'))
    _set_active_state(active_path,
                      base.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_DEACTIVATED, reason)
    manager.RemoveActiveConnection(DEVICE_PATH, active_path)
    if conn in state['volatile']:
        state['ssids'].pop(conn, None)
        state['volatile'].discard(conn)
        base.ConnectionDelete(dbusmock.get_object(conn))
    _update_reach()


def _begin_activation(conn_path, ap_path):
    manager = _manager()
    current = _active_of_device()
    if current:
        _take_down(current, REASON_USER_DISCONNECTED)
    state['counter'] += 1
    active_path = manager.AddActiveConnection(
        [DEVICE_PATH], conn_path, ap_path, 'fleet%d' % state['counter'],
        dbus.UInt32(base.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATING))
    ssid = state['ssids'].get(conn_path, '')
    delay, outcome = state['activation'].get(ssid, state['activation'][''])

    def finish():
        if active_path not in manager.Get(MANAGER_IFACE, 'ActiveConnections'):
            return
        if outcome.startswith('fail'):
            parts = outcome.split(':')
            reason = int(parts[1]) if len(parts) > 1 else 10
            _take_down(active_path, reason)
            return
        problem = _reach(ssid)
        if problem:
            _take_down(active_path, REASON_DEVICE_DISCONNECTED)
            return
        _set_active_state(active_path,
                          base.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATED,
                          REASON_NONE)

    if outcome != 'hang':
        _later(delay, finish)
    return dbus.ObjectPath(active_path)


def _ssid_of_settings(settings, ap_path):
    try:
        return bytes(settings['802-11-wireless']['ssid']).decode('UTF-8', 'replace')
    except KeyError:
        if ap_path and ap_path != '/':
            return bytes(dbusmock.get_object(ap_path).Get(ACCESS_POINT_IFACE, 'Ssid')).decode(
                'UTF-8', 'replace')
    return ''


def _plain(value):
    '''D-Bus values as JSON-able Python values, for Summary().'''
    if isinstance(value, (dbus.ByteArray, bytes)):
        return bytes(value).decode('UTF-8', 'replace')
    if isinstance(value, dbus.Array) and value.signature == 'y':
        return bytes(value).decode('UTF-8', 'replace')
    if isinstance(value, dict):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (int, dbus.Byte)):
        return int(value)
    if isinstance(value, float):
        return float(value)
    return str(value)


def _add_and_activate(settings, dev_path, ap_path, options, method):
    _refuse()
    if str(dev_path) != DEVICE_PATH:
        raise dbus.exceptions.DBusException('No such device.',
                                            name=MANAGER_IFACE + '.UnknownDevice')
    if str(ap_path) not in dbusmock.get_object(DEVICE_PATH).access_points:
        raise dbus.exceptions.DBusException('The access point was not found.',
                                            name=MANAGER_IFACE + '.UnknownConnection')
    state['request'] = {'method': method, 'settings': _plain(settings),
                        'options': _plain(options)}
    settings = dbus.Dictionary(settings, signature='sa{sv}')
    if 'connection' not in settings:
        settings['connection'] = dbus.Dictionary({}, signature='sv')
    ssid = _ssid_of_settings(settings, ap_path)
    conn_path = base.SettingsAddConnection(dbusmock.get_object(SETTINGS_OBJ), settings)
    persist = str(options.get('persist', 'disk'))
    _wrap_connection(conn_path, ssid, persist == 'volatile')
    active = _begin_activation(conn_path, str(ap_path))
    return dbus.ObjectPath(conn_path), active


def _fleet_add_and_activate(_self, settings, dev_path, ap_path):
    return _add_and_activate(settings, dev_path, ap_path, {}, 'AddAndActivateConnection')


def _fleet_add_and_activate2(_self, settings, dev_path, ap_path, options):
    # The method stays on the class across Restart(), so an older NetworkManager answers as
    # the bus answers for a method that is not there.
    if not state['params'].get('add_and_activate2', True):
        raise dbus.exceptions.DBusException(
            'No such method "AddAndActivateConnection2"',
            name='org.freedesktop.DBus.Error.UnknownMethod')
    conn, active = _add_and_activate(settings, dev_path, ap_path, options,
                                     'AddAndActivateConnection2')
    return (conn, active, dbus.Dictionary({}, signature='sv'))


def _fleet_activate(_self, conn_path, dev_path, specific_object):
    _refuse()
    if str(conn_path) not in state['ssids']:
        raise dbus.exceptions.DBusException('Connection %s does not exist.' % conn_path,
                                            name=MANAGER_IFACE + '.UnknownConnection')
    if str(dev_path) not in ('/', DEVICE_PATH):
        raise dbus.exceptions.DBusException('No such device.',
                                            name=MANAGER_IFACE + '.UnknownDevice')
    ap_path = str(specific_object)
    if ap_path == '/':
        ap_path = _ap_ssids().get(state['ssids'][str(conn_path)], '/')
    return _begin_activation(str(conn_path), ap_path)


def _fleet_deactivate(_self, active_path):
    _refuse()
    if active_path not in _manager().Get(MANAGER_IFACE, 'ActiveConnections'):
        raise dbus.exceptions.DBusException('The connection was not active.',
                                            name=MANAGER_IFACE + '.ConnectionNotActive')
    _take_down(str(active_path), REASON_USER_DISCONNECTED)


def _fleet_request_scan(self, _options):
    _refuse()
    delay, completes = state['scan']
    if not completes:
        return

    def done():
        _refresh_fleet(dbusmock.get_object(MAIN_OBJ))
        dev = dbusmock.get_object(DEVICE_PATH)
        dev.UpdateProperties(WIRELESS_DEVICE_IFACE, {'LastScan': _boot_ms()})

    _later(delay, done)


def load(mock, parameters):
    base.load(mock, {'WirelessEnabled': parameters.get('wireless_enabled', True)})
    state['params'] = dict(parameters)
    state['activation'] = {'': (int(parameters.get('activation_delay_ms', 100)), 'activate')}
    state['scan'] = (int(parameters.get('scan_delay_ms', 100)), True)
    state['strengths'] = dict(parameters.get('strengths', {}))

    manager = _manager()
    manager.add_and_activate_connection = _fleet_add_and_activate
    manager.activate_connection = _fleet_activate
    manager.deactivate_connection = _fleet_deactivate
    manager.add_and_activate_connection2 = _fleet_add_and_activate2
    manager.AddMethod(MANAGER_IFACE, 'AddAndActivateConnection2', 'a{sa{sv}}ooa{sv}', 'ooa{sv}',
                      'ret = self.add_and_activate_connection2(self, args[0], args[1], '
                      'args[2], args[3])')
    manager.Set(MANAGER_IFACE, 'Version', '1.42.4')

    if not parameters.get('wifi_device', True):
        mock.AddEthernetDevice('eth0', 'eth0', base.DeviceState.ACTIVATED)
        return

    mock.AddWiFiDevice('wlan0', 'wlan0', base.DeviceState.DISCONNECTED)
    dev = dbusmock.get_object(DEVICE_PATH)
    dev.AddProperty(WIRELESS_DEVICE_IFACE, 'LastScan', _boot_ms())
    dev.request_scan = _fleet_request_scan
    dev.AddMethod(WIRELESS_DEVICE_IFACE, 'RequestScan', 'a{sv}', '',
                  'self.request_scan(self, args[0])')

    _refresh_fleet(mock, parameters.get('visible'))
    for extra in parameters.get('extra_aps', []):
        raw = bytes.fromhex(extra['ssid_hex']) if 'ssid_hex' in extra else \
            extra['ssid'].encode('UTF-8')
        state['counter'] += 1
        bssid = '02:00:00:00:%02X:%02X' % (state['counter'] // 256, state['counter'] % 256)
        _add_ap(mock, raw, bssid, int(extra.get('strength', 50)), extra.get('secured', True))

    home = parameters.get('home_network', 'Site-Office')
    if home:
        _add_ap(mock, home.encode('UTF-8'), '02:00:00:00:00:01', 70, True)
        conn = mock.AddWiFiConnection(DEVICE_PATH, 'home', home, 'wpa-psk')
        _wrap_connection(conn, home, False)
        active = manager.AddActiveConnection(
            [DEVICE_PATH], conn, _ap_ssids()[home], 'home',
            dbus.UInt32(base.NMActiveConnectionState.NM_ACTIVE_CONNECTION_STATE_ACTIVATED))
        del active
    state['reach'] = ''


@dbus.service.method(MOCK_IFACE, in_signature='sis', out_signature='')
def SetActivation(_self, ssid, delay_ms, outcome):
    '''How activating a connection to `ssid` ("" for every access point) goes.'''
    if outcome not in ('activate', 'hang') and not outcome.startswith('fail'):
        raise dbus.exceptions.DBusException('outcome must be activate, hang or fail[:REASON]',
                                            name=MOCK_IFACE + '.BadArgument')
    state['activation'][str(ssid)] = (int(delay_ms), str(outcome))


@dbus.service.method(MOCK_IFACE, in_signature='ib', out_signature='')
def SetScan(_self, delay_ms, completes):
    state['scan'] = (int(delay_ms), bool(completes))


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SetPermissionDenied(_self, denied):
    state['denied'] = bool(denied)


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SetRadio(_self, enabled):
    manager = _manager()
    manager.UpdateProperties(MANAGER_IFACE, {'WirelessEnabled': dbus.Boolean(enabled)})


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def Restart(self, parameters):
    '''Starts afresh with these parameters (a JSON object), as if the stand-in had just been
    started with them: pending activations and scans are dropped, nobody is in reach, and
    every object is made anew. The fleet simulator keeps its monitors' states.'''
    new_parameters = json.loads(parameters)
    for source in state['timers']:
        GLib.source_remove(source)
    state['timers'].clear()
    _control('reach')
    # dbusmock's Reset() loads the template again with the saved parameters.
    self._template_parameters = new_parameters
    self.Reset()


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='s')
def Summary(_self):
    manager = _manager()
    settings = dbusmock.get_object(SETTINGS_OBJ)
    connections = []
    for path in settings.Get(SETTINGS_IFACE, 'Connections'):
        obj = dbusmock.get_object(path)
        connections.append({
            'path': str(path),
            'ssid': state['ssids'].get(str(path), ''),
            'volatile': str(path) in state['volatile'],
            'permissions': _plain(obj.settings.get('connection', {}).get('permissions', [])),
        })
    active = []
    for path in manager.Get(MANAGER_IFACE, 'ActiveConnections'):
        obj = dbusmock.get_object(path)
        conn = str(obj.Get(ACTIVE_CONNECTION_IFACE, 'Connection'))
        active.append({'path': str(path), 'connection': conn,
                       'ssid': state['ssids'].get(conn, ''),
                       'state': int(obj.Get(ACTIVE_CONNECTION_IFACE, 'State'))})
    return json.dumps({'connections': connections, 'active': active,
                       'reach': state['reach'], 'request': state['request']})
