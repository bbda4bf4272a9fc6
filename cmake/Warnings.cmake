# cx_warnings(target): the warning set for the project's own code.
function(cx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
