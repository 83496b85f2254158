#!/bin/sh
# Runs a command in a user and mount namespace of its own where names and
# addresses are looked up in the given hosts file alone: no name server is ever
# asked, and the machine's own files stay as they are.
# Usage: fixed_hosts.sh HOSTS_FILE COMMAND [ARGUMENT...]
set -eu
exec unshare --user --map-root-user --mount --propagation private sh -eu -c '
hosts=$1
shift
switch=$(mktemp)
trap "rm -f \"$switch\"" EXIT
printf "hosts: files\n" >"$switch"
mount --bind "$hosts" /etc/hosts
mount --bind "$switch" /etc/nsswitch.conf
status=0
"$@" || status=$?
exit "$status"
' fixed_hosts.sh "$@"
