# Country flags for the client, from Debian's iso-flags-png-320x240 (public
# domain), scaled to the size the layouts show and named by upper-case code,
# as the client names them ("flag\CN.png"). Run at build time with
#   -DSOURCE=<package folder> -DOUT=<flag folder> -DSIZE=<w>x<h>
# Codes the package lacks take the flag of the same or the successor country.
if(NOT EXISTS ${SOURCE}/cn.png)
  message(FATAL_ERROR "No flags in ${SOURCE}: install iso-flags-png-320x240 (scripts/setup.sh)")
endif()
find_program(MOGRIFY mogrify REQUIRED)
set(stage ${OUT}.stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage} ${OUT})
file(GLOB flags ${SOURCE}/[a-z][a-z].png)
execute_process(COMMAND ${MOGRIFY} -path ${stage} -resize ${SIZE}! -strip ${flags}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "mogrify failed on the flags of ${SOURCE}")
endif()
file(GLOB scaled ${stage}/*.png)
foreach(file ${scaled})
  get_filename_component(code ${file} NAME_WE)
  string(TOUPPER ${code} upper)
  file(COPY_FILE ${file} ${OUT}/${upper}.png ONLY_IF_DIFFERENT)
endforeach()
foreach(alias UK:GB ZR:CD YU:RS AN:CW AC:SH)
  string(REPLACE ":" ";" pair ${alias})
  list(GET pair 0 code)
  list(GET pair 1 from)
  file(COPY_FILE ${OUT}/${from}.png ${OUT}/${code}.png ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE ${stage})
