# Writes the demo's sample firmware image: RECORDS records of 40 readable bytes each, so a
# glance at a received report tells which record it carried.
# Usage: cmake -DOUTPUT=<file> -DRECORDS=<n> -P make_sample_image.cmake
set(image "")
math(EXPR last "${RECORDS} - 1")
foreach(index RANGE ${last})
  string(LENGTH "${index}" digits)
  math(EXPR pad "4 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  # 23 + 16 + 1 = 40 bytes
  string(APPEND image "demo image record ${zeros}${index} ................\n")
endforeach()
file(WRITE "${OUTPUT}" "${image}")
