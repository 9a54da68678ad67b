# Sourced by the scripts that make disk images for the scan benches (not run on its own).

# A FAT32 image of `mib` MiB, as a camera card holds pictures: every file of the folder copied
# into DCIM (mtools). Fails, saying so, when the pictures would not fit.
make_fat32_image() {  # image mib pictures-folder
  local image=$1 mib=$2 pics=$3 count picture_mib
  count=$(find "$pics" -type f | wc -l)
  picture_mib=$(du -sm "$pics" | cut -f1)
  echo "making the FAT32 image ($mib MiB, $count pictures, $picture_mib MiB) ..."
  if [ "$picture_mib" -ge $((mib - 40)) ]; then
    echo "error: $picture_mib MiB of pictures do not fit a $mib MiB image; raise IMAGE_MIB" >&2
    return 1
  fi
  rm -f "$image"
  mformat -C -F -i "$image" -T $((mib * 2048)) -h 64 -s 32 -v PHOTOS ::
  mmd -i "$image" ::/DCIM
  mcopy -i "$image" "$pics"/* ::/DCIM/
}
