/* Sections of the installer stub (nep-stub.exe), for GNU ld's PE linker.
   Fewer sections than the default layout, each of which costs up to a
   file-alignment unit of padding: code and read-only data in .text,
   initialised data in .data, zeroed data in .bss (which takes no bytes
   of the file), then the imports, the base
   relocations and, last in memory and in the file, the resources, so
   that nep-pack rebuilds .rsrc in place instead of appending a second
   one. Unwind tables, constructor lists, TLS and the C runtime's
   start-up sections are dropped: the stub has its own entry and uses
   none of them. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    *(.rodata*)
  }
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(.data2)
    *(SORT(.data$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  /DISCARD/ :
  {
    *(.eh_frame*)
    *(.gcc_except_table)
    *(.ctors) *(.ctor) *(.dtors) *(.dtor)
    *(.CRT$*)
    *(.tls) *(.tls$*)
    *(.debug*)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
}
