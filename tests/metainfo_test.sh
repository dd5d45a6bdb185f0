#!/usr/bin/env bash
# Which of appstreamcli's findings tools/metainfo.sh lets through: exactly the two that
# name what the project lacks (a domain for its id, a homepage), whatever appstream
# version reports them, and nothing else. appstreamcli is a stand-in that prints a given
# report.
#   metainfo_test.sh <source folder>
set -euo pipefail
src=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zembrow-metainfo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
cat >"$scratch/bin/appstreamcli" <<STUB
#!/bin/sh
cat "$scratch/report"
STUB
chmod +x "$scratch/bin/appstreamcli"
source "$src/tools/metainfo.sh"

# expected result | report lines (\n between them)
cases=(
  "pass|I: zembrow:12: description-first-word-not-capitalized"
  "pass|W: zembrow:4: cid-desktopapp-is-not-rdns zembrow"
  "pass|W: zembrow:~: url-homepage-missing"
  "pass|W: zembrow:3: url-homepage-missing\nW: zembrow:4: cid-desktopapp-is-not-rdns zembrow"
  "fail|W: zembrow:20: description-para-markup-invalid"
  "fail|W: zembrow: url-homepage-missing\nE: zembrow:7: metadata-license-invalid"
  "fail|W: zembrow:4: cid-desktopapp-is-not-rdns zembrow.other"
  "fail|W: zembrow:~: url-homepage-missing-or-broken"
  "fail|W: zembrow:~x: url-homepage-missing"
  # validate-tree, as lintian runs it, indents its findings under the file's name.
  "pass|zembrow.metainfo.xml\n  W: zembrow:4: cid-desktopapp-is-not-rdns zembrow\n  W: zembrow:~: url-homepage-missing\n  I: zembrow:~: developer-info-missing"
  "fail|zembrow.metainfo.xml\n  W: zembrow:~: url-homepage-missing\n  E: zembrow:7: metadata-license-invalid"
)
failed=0
for c in "${cases[@]}"; do
  want=${c%%|*}
  printf '%b\n' "${c#*|}" >"$scratch/report"
  got=pass
  PATH="$scratch/bin:$PATH" zembrow_validate_metainfo any.xml >/dev/null || got=fail
  if [ "$got" != "$want" ]; then
    echo "FAIL: want $want, got $got for: ${c#*|}" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
echo "${#cases[@]} reports judged as expected"
