#!/bin/bash
# Runs every test of a test binary, each in a process of its own, on a machine that looks as if a
# full desktop were installed beside the test's own: its web browser entry, its associations and
# defaults, and its notification server planted in the machine's own folders. The folders are
# over-mounted with copies inside a private mount namespace, so nothing lands in the real ones.
#   beside-another-desktop.sh TEST_BINARY FAKE_BROWSER
set -euo pipefail
binary=$1
fake_browser=$2
# Root makes the namespace itself; anyone else through a user namespace of their own, as root in it.
# Where neither is allowed the run is skipped (status 77), and says so.
if [ "${TARVOLIN_PLANTED_DESKTOP:-}" != 1 ]; then
    for namespace in "--mount" "--user --map-root-user --mount"; do
        # shellcheck disable=SC2086 # the options are words
        if unshare $namespace --propagation private true 2>/dev/null; then
            exec env TARVOLIN_PLANTED_DESKTOP=1 unshare $namespace --propagation private "$0" "$@"
        fi
    done
    echo "beside-another-desktop: no private mount namespace can be made here; skipped" >&2
    exit 77
fi

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
# Replaces a folder by a writable copy of itself that lives as long as this namespace.
over_mount() {
    local folder=$1 copy
    copy="$staging/$(echo "$folder" | tr / _)"
    mkdir -p "$folder" "$copy"
    cp -R -P --preserve=mode,timestamps "$folder/." "$copy/" # ownership cannot be kept as another user
    mount -t tmpfs tmpfs "$folder"
    cp -R -P --preserve=mode,timestamps "$copy/." "$folder/"
}

over_mount /usr/share/applications
for id in xfce4-web-browser google-chrome; do
    cat > "/usr/share/applications/$id.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Planted $id
Exec=$fake_browser planted-$id %u
MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;
ENTRY
done
defaults='[Default Applications]
x-scheme-handler/http=xfce4-web-browser.desktop
x-scheme-handler/https=xfce4-web-browser.desktop'
printf '%s\n' "$defaults" > /usr/share/applications/xfce-mimeapps.list
update-desktop-database /usr/share/applications
over_mount /etc/xdg
printf '%s\n' "$defaults" > /etc/xdg/mimeapps.list
printf '%s\n' "$defaults" > /etc/xdg/xfce-mimeapps.list
over_mount /usr/share/dbus-1/services
printf '[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n' \
    > /usr/share/dbus-1/services/org.freedesktop.Notifications.service

# What a session of that desktop has in its environment; the tests must set their own folders.
export XDG_CURRENT_DESKTOP=XFCE XDG_SESSION_DESKTOP=xfce DESKTOP_SESSION=xfce
unset XDG_DATA_DIRS XDG_CONFIG_DIRS XDG_DATA_HOME XDG_CONFIG_HOME

failed=0
suite=
while IFS= read -r line; do
    case "$line" in
    " "*) name=${line#  }; name=${name%% *} ;;
    *) suite=${line%% *}; continue ;;
    esac
    echo "=== $suite$name"
    "$binary" --gtest_filter="$suite$name" || { echo "*** FAILED beside another desktop: $suite$name"; failed=1; }
done < <("$binary" --gtest_list_tests | grep -v '^Running main')
exit $failed
