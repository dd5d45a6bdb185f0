# Medians and quartiles for the figures scripts; sourced, not run.

# figures_stat SAMPLES [DECIMALS]: "median (q1-q3)" of the numbers given one a line, with
# DECIMALS places (2); "-" for none.
figures_stat() {
  printf '%s' "$1" | sort -g | awk -v d="${2:-2}" 'NF {v[++n] = $1}
    function q(p,  i) { i = 1 + (n - 1) * p; return v[int(i)] + (i - int(i)) * (v[int(i) + 1] - v[int(i)]) }
    END { if (n == 0) { print "-"; exit } f = "%." d "f"; printf f " (" f "-" f ")\n", q(0.5), q(0.25), q(0.75) }'
}
