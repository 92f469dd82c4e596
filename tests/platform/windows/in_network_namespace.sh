#!/usr/bin/env bash
# Runs a command (the network inventory test under Wine) in a network namespace of its own that
# holds adapters the test expects, and a Linux process listening on loopback:
#   quillon-tun0  up    a VPN-like name: listed       (one end of a veth pair)
#   ethq0         up    an ordinary name: not listed  (the other end)
#   wg-vpn-down   down  a VPN-like name: not listed   (a TUN device nobody opened)
# Without the right to make a namespace (not root) the command runs as it is and those checks skip.
set -euo pipefail

if [ "${QUILLON_IN_NETNS:-}" != 1 ]; then
  if unshare --net true 2>/dev/null; then
    exec env QUILLON_IN_NETNS=1 unshare --net "$0" "$@"
  fi
  echo "in_network_namespace.sh: cannot make a network namespace; adapter and host listener checks skip" >&2
  exec "$@"
fi

ip link set lo up
if ip link add quillon-tun0 type veth peer name ethq0 && ip link set quillon-tun0 up && ip link set ethq0 up &&
  ip tuntap add wg-vpn-down mode tun; then
  export QUILLON_EXPECTED_VPN_ADAPTERS=quillon-tun0
else
  echo "in_network_namespace.sh: cannot make the test adapters; the adapter check skips" >&2
fi

exec 3< <(/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
time.sleep(600)
')
listener=$!
read -r QUILLON_LINUX_LISTENER_PORT <&3
export QUILLON_LINUX_LISTENER_PORT

status=0
"$@" || status=$?
kill "$listener" 2>/dev/null || true
exit "$status"
