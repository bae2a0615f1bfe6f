# The game's fonts and the file each is built from. scripts/setup.d/fonts.sh fetches the open fonts into
# third_party/fonts; the build needs every one of them and stops without them, so that nothing (the
# label-fitting tests least of all) measures another face under a shipped name. Xolonium is not published as a
# package: DejaVu Sans faces (fonts-dejavu-core) stand in for it.
#
# tw_font_sources(<fetched dir> <DejaVu dir> <out var>): the list "<name>=<file>" of every font in name order;
# a fatal error naming scripts/setup.sh when a file is missing. As a script it checks the folders it is given:
#   cmake -DTW_FETCHED_FONT_DIR=<dir> -DTW_DEJAVU_FONT_DIR=<dir> -P cmake/TwFonts.cmake

set(TW_FONTS IosevkaAile-Medium Oxanium-Bold Oxanium-ExtraBold Oxanium-ExtraLight Oxanium-Light Oxanium-Medium
             Oxanium-Regular Oxanium-SemiBold Xolonium XoloniumBold)
set(_tw_stand_in_Xolonium DejaVuSans)
set(_tw_stand_in_XoloniumBold DejaVuSans-Bold)

function(tw_font_sources fetched_dir dejavu_dir out_var)
  set(sources)
  set(missing)
  foreach(name ${TW_FONTS})
    if(DEFINED _tw_stand_in_${name})
      set(src ${dejavu_dir}/${_tw_stand_in_${name}}.ttf)
      if(NOT EXISTS ${src})
        message(FATAL_ERROR "${src} (fonts-dejavu-core), the stand-in for ${name}, is not installed; "
                            "run scripts/setup.sh")
      endif()
    else()
      set(src ${fetched_dir}/${name}.ttf)
      if(NOT EXISTS ${src})
        list(APPEND missing ${name}.ttf)
      endif()
    endif()
    list(APPEND sources "${name}=${src}")
  endforeach()
  if(missing)
    list(JOIN missing ", " missing_text)
    message(FATAL_ERROR "The game's fonts are not in ${fetched_dir} (missing: ${missing_text}). "
                        "Run scripts/setup.sh, which fetches them from the npm registry.")
  endif()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tw_font_sources("${TW_FETCHED_FONT_DIR}" "${TW_DEJAVU_FONT_DIR}" sources)
endif()
