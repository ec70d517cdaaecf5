#!/bin/sh
# Makes the exporter's own click sounds (needs sox). Both are synthesized here,
# so they are ours to ship; run again only to change them.
#   click.wav           the application's click: a short falling chirp
#   fallback-click.wav  the click used when a chosen click-sound pack is missing:
#                       a brighter, longer tick
set -e
cd "$(dirname "$0")"
sox -n -r 48000 -b 16 -c 1 click.wav synth 0.035 sine 3000:1200 fade h 0.001 0.035 0.03 gain -3
sox -n -r 48000 -b 16 -c 1 fallback-click.wav synth 0.06 sine 4200 fade q 0.001 0.06 0.055 gain -6
