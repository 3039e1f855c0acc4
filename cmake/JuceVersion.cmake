# platform/FrameClockLinux.cpp, ui/DisplayRates.cpp and audio/media/TruncationCheckedReader.cpp
# reach into internals of JUCE 7.0.5, which change between releases without notice: the configure
# reads the version of the JUCE modules it found and stops on any other, before a compile error or
# a quietly wrong program could.
# As a script, it checks one modules folder: cmake -DJUCE_MODULES_DIR=<folder> -P cmake/JuceVersion.cmake
set(VANTREL_JUCE_VERSION 7.0.5)

# Stops the configure unless the JUCE modules in `modules_dir` are VANTREL_JUCE_VERSION;
# `package_dir` is the folder of the JUCE package that named them (JUCE_DIR), empty if none did.
function(vantrel_require_juce_version modules_dir package_dir)
  set(header "${modules_dir}/juce_core/system/juce_StandardHeader.h")
  set(needed "Vantrel is written against JUCE ${VANTREL_JUCE_VERSION}'s internals")
  set(remedy "install Debian's juce-modules-source ${VANTREL_JUCE_VERSION} or point JUCE_DIR at the CMake folder of a JUCE ${VANTREL_JUCE_VERSION} installation (its lib/cmake/JUCE-${VANTREL_JUCE_VERSION})")
  set(where "${modules_dir}")
  if(package_dir)
    set(where "${modules_dir} (named by the JUCE package in ${package_dir})")
  endif()

  if(modules_dir STREQUAL "" AND package_dir)
    message(FATAL_ERROR "${needed}, but the JUCE package in ${package_dir} does not say where its modules are (it sets no JUCE_MODULES_DIR); ${remedy}")
  elseif(modules_dir STREQUAL "")
    message(FATAL_ERROR "No folder of JUCE modules to check was given: cmake -DJUCE_MODULES_DIR=<folder> -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  endif()
  if(NOT EXISTS "${header}")
    message(FATAL_ERROR "${needed}, but the JUCE modules at ${where} have no juce_core/system/juce_StandardHeader.h to read their version from; ${remedy}")
  endif()

  file(STRINGS "${header}" lines REGEX "^[ \t]*#[ \t]*define[ \t]+JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER)[ \t]")
  set(parts "")
  foreach(name MAJOR_VERSION MINOR_VERSION BUILDNUMBER)
    set(value "")
    foreach(line IN LISTS lines)
      if(line MATCHES "define[ \t]+JUCE_${name}[ \t]+([0-9]+)[ \t]*$")
        set(value "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    if(value STREQUAL "")
      message(FATAL_ERROR "${needed}, but ${header} states no JUCE_${name} (a number), so the version of the JUCE modules at ${where} is unknown; ${remedy}")
    endif()
    list(APPEND parts "${value}")
  endforeach()
  list(JOIN parts "." found)

  if(NOT found VERSION_EQUAL VANTREL_JUCE_VERSION)
    message(FATAL_ERROR "${needed}, but the JUCE modules at ${where} are ${found}; ${remedy}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vantrel_require_juce_version("${JUCE_MODULES_DIR}" "")
endif()
