# zembrow_validate_metainfo <file>: appstreamcli's checks, offline. Two warnings are let
# through, each naming something the project lacks, on every appstream version that
# gives it: the id "zembrow" is not a reversed domain name (the project owns no domain,
# and an id cannot change once software centres know it), and there is no homepage (the
# project has none; appstream 1.0 asks for one, 0.16 does not). Sourced, not run.
zembrow_validate_metainfo() {
  local report
  report=$(appstreamcli validate --no-net --format=text "$1" 2>&1)
  echo "$report"
  zembrow_metainfo_findings_allowed "$report" || return 1
  # appstreamcli sums up any warning as "Validation failed"; these ones are expected.
  if grep -qE '^ *W: ' <<<"$report"; then
    echo "(expected: warnings let through: the id is no reversed domain name, there is no homepage)"
  fi
}

# zembrow_metainfo_findings_allowed <report>: whether an appstreamcli report (of validate,
# or of validate-tree, which indents its lines) has no E: or W: line but the two above.
zembrow_metainfo_findings_allowed() {
  ! sed 's/^ *//' <<<"$1" | grep -E '^[EW]: ' |
    grep -vxE 'W: zembrow:[0-9]+: cid-desktopapp-is-not-rdns zembrow|W: zembrow(:([0-9]+|~))?: url-homepage-missing'
}
