#!/usr/bin/env bash
# The cupsfilter options the sample document (packaging/sample/sample.pdf) prints with on a
# model, one word a line. Usage: sample-options.sh MODEL   (its PPD's name without .ppd)
# Receipts print on a short roll (the document scaled to it), the CPCL label printer on a 4 x 6 in
# label; every other model on its PPD's default paper, the document scaled to fit.
set -euo pipefail
echo -o
echo fit-to-page
case $1 in
  tavroescpos58) printf '%s\n' -o PageSize=w136h283 ;;
  tavroescpos80) printf '%s\n' -o PageSize=w204h283 ;;
  tavrocpcl203) printf '%s\n' -o PageSize=w288h432 ;;
esac
