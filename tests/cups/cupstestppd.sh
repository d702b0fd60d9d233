#!/bin/sh
# cupstestppd.sh ROOT FILTER PPD...: checks the PPDs with the printing
# system's checker, which looks for the PPD's filter under ROOT. With no
# FILTER built yet the filter check is left out. Exit 77: no checker here.
set -eu
command -v cupstestppd >/dev/null 2>&1 || { echo "cupstestppd is not installed"; exit 77; }
root=$1; filter=$2; shift 2
rm -rf "$root"
mkdir -p "$root/usr/lib/cups/filter"
ignore=""
if [ -n "$filter" ]; then
  # A copy with mode 0755, as a package installs it: the checker fails a
  # filter that others may write, which a build under umask 002 makes.
  cp "$filter" "$root/usr/lib/cups/filter/rastertovx"
  chmod 0755 "$root/usr/lib/cups/filter/rastertovx"
else
  ignore="-I filters"
fi
status=0
for ppd in "$@"; do
  # shellcheck disable=SC2086
  cupstestppd -R "$root" $ignore "$ppd" || status=1
done
exit $status
