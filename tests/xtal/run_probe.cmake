cmake_minimum_required(VERSION 3.25)

# Runs one Xtal probe and compares its output with the expected text.
#
#   cmake -DXTAL=<runner> -DPROBE=<file.xtal> -DEXPECTED=<file.expected>
#         [-DACTUAL=<where to write the output>] [-DBYTECODE=<folder>]
#         [-DRUN_TIMEOUT=<seconds, default 60>] -P run_probe.cmake
#
# The runner is started in the probe's folder with the bare file name, so
# backtrace lines and relative file loads see the same names as the expected
# text. With BYTECODE the probe is first compiled with `xtal -c` into that
# folder under its own name, beside copies of the modules it may load, and
# run from there: the byte code must give the same output as the source,
# and read back and written again it must be the same bytes. A probe that
# does not compile gives the compiler's output instead. stdout and stderr share one pipe (as on a terminal), so the expected
# text is the interleaved output in the order the runner wrote it.
#
# In the expected text the placeholder "<message>" stands for the runtime's
# own message wording: it matches any run of characters up to the end of the
# line. Everything else must match byte for byte. The exit status is not
# compared (the runner signals a pending error with it), but a crash or a
# timeout always fails.

foreach(var XTAL PROBE EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_probe.cmake: ${var} is not set")
  endif()
endforeach()

if(NOT DEFINED RUN_TIMEOUT)
  set(RUN_TIMEOUT 60)
endif()

get_filename_component(probe_dir "${PROBE}" DIRECTORY)
get_filename_component(probe_name "${PROBE}" NAME)

set(run_dir "${probe_dir}")
set(compiled TRUE)
if(DEFINED BYTECODE)
  file(REMOVE_RECURSE "${BYTECODE}")
  file(MAKE_DIRECTORY "${BYTECODE}")
  file(GLOB modules "${probe_dir}/*.xtal")
  list(FILTER modules EXCLUDE REGEX "/[px][0-9][0-9]_[^/]*$")
  file(COPY ${modules} DESTINATION "${BYTECODE}")
  execute_process(
    COMMAND /bin/sh -c "exec \"$0\" -c \"$1\" \"$2\" 2>&1" "${XTAL}" "${probe_name}" "${BYTECODE}/${probe_name}"
    WORKING_DIRECTORY "${probe_dir}"
    OUTPUT_VARIABLE actual
    RESULT_VARIABLE status
    TIMEOUT ${RUN_TIMEOUT})
  if(status EQUAL 0)
    set(run_dir "${BYTECODE}")
    # Read back and written again, the byte code is the same bytes: the
    # reader rebuilt everything the writer wrote.
    execute_process(
      COMMAND "${XTAL}" -c "${probe_name}" "${probe_name}.again"
      WORKING_DIRECTORY "${BYTECODE}"
      OUTPUT_QUIET ERROR_QUIET
      RESULT_VARIABLE again_status
      TIMEOUT ${RUN_TIMEOUT})
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E compare_files "${probe_name}" "${probe_name}.again"
      WORKING_DIRECTORY "${BYTECODE}"
      RESULT_VARIABLE same)
    if(NOT again_status EQUAL 0 OR NOT same EQUAL 0)
      message(FATAL_ERROR "${probe_name}: the byte code read back and written again differs")
    endif()
  else()
    set(compiled FALSE)
  endif()
endif()

if(compiled)
  execute_process(
    COMMAND /bin/sh -c "exec \"$0\" \"$1\" 2>&1" "${XTAL}" "${probe_name}"
    WORKING_DIRECTORY "${run_dir}"
    OUTPUT_VARIABLE actual
    RESULT_VARIABLE status
    TIMEOUT ${RUN_TIMEOUT})
endif()
# AddressSanitizer warns once about the fibers' context switching; that
# line is not the program's output.
string(REGEX REPLACE "==[0-9]+==WARNING: ASan doesn't fully support makecontext/swapcontext[^\n]*\n" "" actual "${actual}")

file(READ "${EXPECTED}" expected)
if(DEFINED ACTUAL)
  file(WRITE "${ACTUAL}" "${actual}")
endif()

set(placeholder "<message>")
string(LENGTH "${placeholder}" placeholder_length)

# Match "expected" against "actual" segment by segment: the literal text
# between placeholders must follow at once, a placeholder consumes the
# shortest run without a line break after which the next literal follows.
set(ok TRUE)
set(rest_expected "${expected}")
set(rest_actual "${actual}")
set(after_placeholder FALSE)
while(ok)
  string(FIND "${rest_expected}" "${placeholder}" at)
  if(at EQUAL -1)
    set(segment "${rest_expected}")
  else()
    string(SUBSTRING "${rest_expected}" 0 ${at} segment)
  endif()
  string(LENGTH "${segment}" segment_length)
  if(after_placeholder)
    if(segment_length EQUAL 0 AND at EQUAL -1)
      # Trailing placeholder: the rest of the output must be one line.
      string(FIND "${rest_actual}" "\n" newline)
      if(NOT newline EQUAL -1)
        set(ok FALSE)
      endif()
      set(rest_actual "")
    else()
      if(at EQUAL -1)
        # The last literal must end the output.
        string(LENGTH "${rest_actual}" actual_length)
        math(EXPR start "${actual_length} - ${segment_length}")
        if(start LESS 0)
          set(ok FALSE)
          break()
        endif()
        string(SUBSTRING "${rest_actual}" ${start} -1 tail)
        if(NOT tail STREQUAL segment)
          set(ok FALSE)
          break()
        endif()
        set(found ${start})
      else()
        string(FIND "${rest_actual}" "${segment}" found)
        if(found EQUAL -1)
          set(ok FALSE)
          break()
        endif()
      endif()
      string(SUBSTRING "${rest_actual}" 0 ${found} gap)
      string(FIND "${gap}" "\n" newline)
      if(NOT newline EQUAL -1)
        set(ok FALSE)
        break()
      endif()
      math(EXPR next "${found} + ${segment_length}")
      string(SUBSTRING "${rest_actual}" ${next} -1 rest_actual)
    endif()
  else()
    string(LENGTH "${rest_actual}" actual_length)
    if(actual_length LESS segment_length)
      set(ok FALSE)
      break()
    endif()
    string(SUBSTRING "${rest_actual}" 0 ${segment_length} head)
    if(NOT head STREQUAL segment)
      set(ok FALSE)
      break()
    endif()
    string(SUBSTRING "${rest_actual}" ${segment_length} -1 rest_actual)
  endif()
  if(at EQUAL -1)
    break()
  endif()
  math(EXPR next "${at} + ${placeholder_length}")
  string(SUBSTRING "${rest_expected}" ${next} -1 rest_expected)
  set(after_placeholder TRUE)
endwhile()
if(ok AND NOT rest_actual STREQUAL "")
  set(ok FALSE)
endif()

# The texts go out through message(NOTICE), which prints them unchanged
# (the error form would rewrap them).
if(NOT status MATCHES "^[0-9]+$")
  message(NOTICE "--- output ---\n${actual}--- end ---")
  message(FATAL_ERROR "${probe_name}: the runner did not exit normally (${status})")
endif()
if(NOT ok)
  message(NOTICE "--- expected ---\n${expected}--- actual ---\n${actual}--- end ---")
  message(FATAL_ERROR "${probe_name}: output differs (exit status ${status})")
endif()
