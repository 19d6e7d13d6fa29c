#!/bin/sh
# cinetrove.sh TITLE KEYWORD: the search script VDR's Cinetrove plugin runs.
#
# Checks its arguments and hands over to the IMDb engine, which writes
# /tmp/moviedata (and /tmp/img.jpg) safely and ends within its time bound:
# one shell and one engine process per lookup.
#   exit 0: answer in /tmp/moviedata, 1: nothing found, 2: MPlayer plays
# Settings: $CINETROVE_CONF, default /etc/vdr/cinetrove-search.conf.

usage() {
   echo "usage: cinetrove.sh TITLE VDRPLUGIN|VDRPLUGIN_NOIMG|VDRPLUGIN_LIVE|VDRPLUGIN_LIVE_NOIMG" >&2
   exit 1
}

[ $# -eq 2 ] || usage
case $2 in
   VDRPLUGIN|VDRPLUGIN_NOIMG|VDRPLUGIN_LIVE|VDRPLUGIN_LIVE_NOIMG) ;;
   *) usage ;;
esac

# The lookup program installed beside this script wins over one on the
# search path.
engine=cinetrove-lookup
case $0 in
   */*) [ -x "${0%/*}/cinetrove-lookup" ] && engine=${0%/*}/cinetrove-lookup ;;
esac
exec "$engine" script -- "$1" "$2"
