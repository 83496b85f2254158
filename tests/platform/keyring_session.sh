#!/bin/sh
# Runs a command with a private, unlocked GNOME Keyring as its Secret Service.
# Meant to be started under dbus-run-session, so the keyring and its session bus
# end with the command. The keyring's files go to a temporary home that is
# removed afterwards; its path is handed to the command as VZ_KEYRING_HOME.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_DATA_HOME="$home/share"
export XDG_CONFIG_HOME="$home/config"
export XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'keyring-test-password' | gnome-keyring-daemon --unlock --components=secrets --control-directory="$XDG_RUNTIME_DIR/keyring")"
export GNOME_KEYRING_CONTROL
# The daemon claims its bus name a moment after it has answered; a client that
# called before would have the bus start a second keyring, not unlocked.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -ge 200 ]; then
    echo "keyring_session.sh: the keyring did not take org.freedesktop.secrets within 10 s" >&2
    exit 1
  fi
  sleep 0.05
done
export VZ_KEYRING_HOME="$home"
status=0
"$@" || status=$?
exit "$status"
