# Toolchain for 32-bit x86 Linux: the host compiler with -m32 and the
# multilib runtime. Programs built here are always run through qemu-i386,
# since the build machine's kernel may not be able to run 32-bit code.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

foreach(kind C CXX)
  set(CMAKE_${kind}_FLAGS_INIT "-m32")
endforeach()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-m32")
endforeach()

find_program(EVENT_QEMU_I386 qemu-i386 REQUIRED)
# -L / makes qemu look up the 32-bit loader and libraries in the host's own
# multilib folders (ld-linux.so.2, /usr/lib32).
set(CMAKE_CROSSCOMPILING_EMULATOR "${EVENT_QEMU_I386};-L;/")
