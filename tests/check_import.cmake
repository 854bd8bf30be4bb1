# Runs data/import.py into OUT and compares its files with the committed ones.
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${PYTHON} ${SOURCE}/data/import.py ${OUT} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "import.py failed")
endif()
foreach(name ksx1001-unicode.txt ksx1001-sections.txt supplementary.txt unihan-khangul.txt libhangul-hanja.txt
             compat-ideographs.txt modern-words.txt dev/heldout-words.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${SOURCE}/data/${name}
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "data/${name} differs from what import.py makes of the sources")
  endif()
endforeach()
message(STATUS "the data files match their sources")
