#!/bin/sh
# Draws the library's own pictures into res/VelourUI/image with ImageMagick.
# Run from the repository root; the PNGs are committed, this only remakes them.
set -eu
# ImageMagick reads a colour of eight hex digits as #RRGGBBAA: opacity last.
out=res/VelourUI/image
mkdir -p "$out"
W=28; H=24

# One system-button frame: background colour, glyph colour, glyph drawing.
frame() { # file bg fg draw
  convert -size ${W}x${H} "xc:$2" -fill none -stroke "$3" -strokewidth 1.2 -draw "$4" "PNG32:$1"
}

# A system-button image: three frames (normal, hot, pressed) side by side.
# Set "" is for dark title bands (light glyphs), set "2" for light ones.
button() { # name draw hotbg
  for set in "" 2; do
    if [ -z "$set" ]; then fg=white; else fg='#555555'; fi
    hot=${3:-'#FFFFFF33'}; pressed='#00000055'
    [ -n "$set" ] && [ -z "${3:-}" ] && hot='#0000001A'
    frame /tmp/vb0.png none "$fg" "$2"
    frame /tmp/vb1.png "$hot" "$( [ -n "${3:-}" ] && echo white || echo "$fg")" "$2"
    frame /tmp/vb2.png "$pressed" "$( [ -n "${3:-}" ] && echo white || echo "$fg")" "$2"
    convert /tmp/vb0.png /tmp/vb1.png /tmp/vb2.png +append "PNG32:$out/$1$set.png"
  done
  rm -f /tmp/vb0.png /tmp/vb1.png /tmp/vb2.png
}

button Close "line 9,7 19,17 line 19,7 9,17" '#E81123'
button Max "rectangle 9,7 19,17"
button Restore "rectangle 9,9 17,17 polyline 11,9 11,7 19,7 19,15 17,15"
button Min "line 9,12 19,12"
button Velour "circle 14,12 14,7 line 14,7 14,17"
button TopMost "polyline 11,7 17,7 16,12 18,14 10,14 12,12 11,7 line 14,14 14,18"
button NoTopMost "polyline 11,7 17,7 16,12 18,14 10,14 12,12 11,7 line 14,14 14,18 line 8,17 20,7"
button Menu "line 9,8 19,8 line 9,12 19,12 line 9,16 19,16"
button Feed "rectangle 8,8 20,16 polyline 8,8 14,13 20,8"
button Help "circle 14,12 14,6 line 14,14 14,15 polyline 12,10 14,9 16,10 14,12 14,13"

# Drop shadow: a blurred dark square on transparent, nine-grid 7 on each side
# (the room dialogs keep around their client area).
convert -size 14x14 xc:none -fill '#00000030' -draw "rectangle 4,4 9,9" -blur 0x2 "PNG32:$out/Shadow.png"

# List rows: normal (clear), hot and pressed.
convert -size 10x32 xc:none \( -size 10x32 'xc:#EAF2FD' \) \( -size 10x32 'xc:#D6E6FA' \) +append "PNG32:$out/ListItem.png"

# Toast: dark rounded panel (nine-grid 8), and icons: success, information, warning, error.
convert -size 24x24 xc:none -fill '#333333CC' -draw "roundrectangle 0,0 23,23 6,6" "PNG32:$out/ToastBkg.png"
icon() { convert -size 16x16 xc:none -fill "$1" -draw "circle 7.5,7.5 7.5,0.5" -fill none -stroke white -strokewidth 1.6 -draw "$2" "PNG32:$3"; }
icon '#2EAD5B' "polyline 4,8 7,11 12,5" /tmp/ti0.png
icon '#2172D6' "line 7.5,7 7.5,12 line 7.5,4 7.5,5" /tmp/ti1.png
icon '#E8A317' "line 7.5,3.5 7.5,9 line 7.5,11 7.5,12" /tmp/ti2.png
icon '#D93025' "line 5,5 10,10 line 10,5 5,10" /tmp/ti3.png
convert /tmp/ti0.png /tmp/ti1.png /tmp/ti2.png /tmp/ti3.png +append "PNG32:$out/ToastIcon.png"
rm -f /tmp/ti?.png

# Caps-lock tip: a pale yellow bubble with an arrow at its top-left.
convert -size 150x32 xc:none -fill '#FFF8DC' -stroke '#E0C080' -draw "roundrectangle 0,6 149,31 3,3" \
  -stroke none -draw "polygon 10,0 4,7 16,7" -stroke '#E0C080' -draw "line 10,0 4,6 line 10,0 16,6" "PNG32:$out/CapsLockTips.png"

# Scroll thumbs: rounded bars in three states, nine-grid along their length.
thumb() { # file w h
  for c in '#00000033' '#00000055' '#00000077'; do
    convert -size ${2}x${3} xc:none -fill "$c" -draw "roundrectangle 2,2 $(($2-3)),$(($3-3)) 3,3" "PNG32:/tmp/th_$c.png"
  done
  convert "/tmp/th_#00000033.png" "/tmp/th_#00000055.png" "/tmp/th_#00000077.png" +append "PNG32:$1"
  rm -f /tmp/th_*.png
}
thumb "$out/ScrollThumbV.png" 10 30
thumb "$out/ScrollThumbH.png" 30 10

