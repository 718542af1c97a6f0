# The suite's process and confinement test programs, built the same for a run
# here and for a run on a target's own kernel, with the paths of the programs
# they start where that run finds them.
set(cgi_tests_dir ${CMAKE_CURRENT_LIST_DIR})

function(cgi_add_process_tests target handler_path)
    add_executable(${target}
        ${cgi_tests_dir}/process/handler_test.cpp
        ${cgi_tests_dir}/process/hostile_test.cpp
        ${cgi_tests_dir}/process/memory_limit_test.cpp
        ${cgi_tests_dir}/process/run_process.cpp
    )
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
        HANDLER_PATH="${handler_path}" HANDLER_LIBC="${CGI_HANDLER_LIBC}")
    add_dependencies(${target} handler)
endfunction()

# The confinement tests, and confined_response, a program on the toolkit that
# they watch beside the handler (at PROGRAM_PATH where the run finds it).
function(cgi_add_confinement_tests target handler_path program_path seccomp_host_path seeds_dir)
    cgi_add_program(confined_response ${cgi_tests_dir}/programs/confined_response.cpp)
    add_executable(${target}
        ${cgi_tests_dir}/confinement/confinement_test.cpp
        ${PROJECT_SOURCE_DIR}/fuzz/model.cpp
    )
    # The fuzz model reads multipart bodies into the unit tests' record of parts.
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/fuzz
        ${cgi_tests_dir}/unit)
    target_link_libraries(${target} PRIVATE cgi GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
        HANDLER_PATH="${handler_path}" PROGRAM_PATH="${program_path}"
        HANDLER_LIBC="${CGI_HANDLER_LIBC}" SECCOMP_HOST_PATH="${seccomp_host_path}"
        FUZZ_SEEDS_DIR="${seeds_dir}")
    add_dependencies(${target} handler confined_response seccomp_host)
endfunction()

# The form calls' process tests, and form_echo, the program on the toolkit
# they start (at PROGRAM_PATH where the run finds it), fed its body on
# standard input.
function(cgi_add_form_tests target program_path)
    cgi_add_program(form_echo ${cgi_tests_dir}/programs/form_echo.cpp)
    add_executable(${target} ${cgi_tests_dir}/process/form_test.cpp
        ${cgi_tests_dir}/process/run_process.cpp)
    # The toolkit for its header and exit statuses, with the definitions its
    # header asks of a 32-bit build.
    target_link_libraries(${target} PRIVATE cgi GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE FORM_ECHO_PATH="${program_path}"
        FORM_ECHO_CONFINED=$<BOOL:${CGI_CONFINE}>)
    add_dependencies(${target} form_echo)
endfunction()
