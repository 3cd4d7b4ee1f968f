# Runs `vornel-cli check-templates --warn` on the built-in templates and passes
# its warning lines on. Never fails: unusable templates are reported, not
# fatal. Usage: cmake -DCLI=path/to/vornel-cli -DSTAMP=file -P CheckTemplates.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                        ${CLI} check-templates --warn
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
string(STRIP "${out}" out)
if(out)
  # One line per unusable template, as the tool printed it.
  message("${out}")
endif()
if(NOT result EQUAL 0 AND NOT out)
  message("warning: the templates could not be checked: ${err}")
endif()
file(TOUCH ${STAMP})
