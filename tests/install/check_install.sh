#!/usr/bin/env bash
# Installs the build into a folder of its own under a narrow umask and
# checks what lands there: folders and files with their own modes, the
# programs (the extension and the file manager's stand-in among them), the
# update key and both units, the units naming the installed
# programs, and the proxy scripts' system user.
set -euo pipefail
build=$1
# The program folder the units name: the configured one, wherever the
# files are put.
installed=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
umask 077
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
expect_mode() {
  local mode
  mode=$(stat -c %a "$prefix/$1")
  if [ "$mode" != "$2" ]; then
    echo "$1: mode $mode, expected $2"
    status=1
  fi
}
programs=libexec/vantor
for folder in libexec "$programs" lib lib/systemd lib/systemd/system lib/sysusers.d; do
  expect_mode "$folder" 755
done
for program in vantorbackup vantorfilter proxy_script_host libbackup.so vantorupdate vantorexplorer vantorshell.dll; do
  expect_mode "$programs/$program" 755
done
for file in "$programs/oem.dll" "$programs/update-key.pem" lib/systemd/system/vantorbackup.service \
            lib/systemd/system/vantorfilter.service lib/sysusers.d/vantor.conf; do
  expect_mode "$file" 644
done
for unit in vantorbackup vantorfilter; do
  start=$(grep '^ExecStart=' "$prefix/lib/systemd/system/$unit.service")
  if [ "$start" != "ExecStart=$installed/$unit" ]; then
    echo "$unit.service: $start"
    status=1
  fi
done
grep -q '^u vantor-proxy ' "$prefix/lib/sysusers.d/vantor.conf" || { echo "no proxy user"; status=1; }
exit $status
