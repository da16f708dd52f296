# Lists the embedded resources: list(APPEND SOLVANE_RESOURCES <type> <id> <file>)

# The wizard's pictures, drawn by tools/artwork (24-bit BMP) and its icon.
set(_bitmaps ${CMAKE_CURRENT_LIST_DIR}/bitmaps)
list(APPEND SOLVANE_RESOURCES
  Bitmap 135 ${_bitmaps}/display-135.bmp
  Bitmap 136 ${_bitmaps}/warning-136.bmp
  Bitmap 137 ${_bitmaps}/next-137.bmp
  Bitmap 138 ${_bitmaps}/back-138.bmp
  Bitmap 139 ${_bitmaps}/cancel-139.bmp
  Bitmap 140 ${_bitmaps}/next-disabled-140.bmp
  Bitmap 141 ${_bitmaps}/back-disabled-141.bmp
  Bitmap 142 ${_bitmaps}/cancel-disabled-142.bmp
  Bitmap 143 ${_bitmaps}/back-glow-143.bmp
  Bitmap 144 ${_bitmaps}/cancel-glow-144.bmp
  Bitmap 145 ${_bitmaps}/next-glow-145.bmp
  Bitmap 149 ${_bitmaps}/background-149.bmp
  Icon 133 ${_bitmaps}/app-133.ico
)
