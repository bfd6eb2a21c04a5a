# Native libraries linked into the core: MuPDF (static, position independent)
# and the image codecs.
set(ZELO_MUPDF_LIBS /usr/lib/libmupdf.a /usr/lib/libmupdf-third.a
    freetype harfbuzz jbig2dec openjp2 jpeg gumbo mujs z m)
target_link_libraries(zelocore PUBLIC ${ZELO_MUPDF_LIBS} tiff png gif)
