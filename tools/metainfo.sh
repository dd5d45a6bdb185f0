# zembrow_validate_metainfo <file>: appstreamcli's checks, offline. The one warning let
# through is that the id "zembrow" is not a reversed domain name: the project owns no
# domain, and an id cannot change once software centres know it. Sourced, not run.
zembrow_validate_metainfo() {
  local report
  report=$(appstreamcli validate --no-net --format=text "$1" 2>&1)
  echo "$report"
  # E: and W: lines fail, but for the one above.
  ! grep -E '^[EW]: ' <<<"$report" | grep -vE '^W: zembrow:[0-9]+: cid-desktopapp-is-not-rdns zembrow$'
}
