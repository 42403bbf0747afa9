/* The order of the program's constants in ZAV.COM's image, the one in which it packs
   smallest, as cmake/dos_section_order.py found it. zav.ld includes this list;
   sections it does not name follow in the link's own order. */
*(.rodata._ZN12_GLOBAL__N_1L16kInstrumentBytesE)
*(.rodata._ZZ9WriteLinePKcE8kLineEnd)
*(.rodata._Z10TickPlayerv)
*(.rodata._ZN12_GLOBAL__N_1L8kEntriesE)
*(.rodata._ZN12_GLOBAL__N_1L10bannerTextE)
*(.rodata.NoteFrequencyTable)
*(.rodata._ZN12_GLOBAL__N_1L20kInstrumentRegistersE)
*(.rodata._ZN12_GLOBAL__N_115TextFileFailureEv.str1.1)
*(.rodata.ZavMain.str1.1)
*(.rodata.OperatorBase)
*(.rodata._ZN12_GLOBAL__N_1L8helpTextE)
