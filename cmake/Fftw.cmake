# FFT engine behind juce::dsp::FFT.
#
# JUCE's built-in fallback FFT is an order of magnitude slower than FFTW at the sizes the
# spectrum uses (and at 32768 points it allocates scratch memory on every transform), so the
# plug-in links single-precision FFTW statically and lets JUCE's own FFTW engine take over
# (JUCE_DSP_USE_STATIC_FFTW gives it priority over the fallback). The spectrum calls FFTW
# itself (fftw3.h) on aligned buffers, which JUCE's unaligned plans cannot match; built
# without FFTW it uses juce::dsp::FFT instead.
#
# - Static linking: the bundle has no runtime dependency on libfftw3f.
# - Hidden symbols: --exclude-libs keeps FFTW's symbols out of the plug-in's dynamic symbol
#   table, so a host or another plug-in that loads its own FFTW can neither interpose on ours
#   nor share (and race on) our planner state. JUCE serialises its own planning with a lock,
#   the spectrum's engine with one of its own; the product plans only through the latter.
# - Licence: FFTW is GPL; a binary built with it must be distributed under GPL terms.
#
# Configure with -DVANTREL_FFTW=OFF to build with JUCE's fallback engine (for comparison).

option(VANTREL_FFTW "Use statically linked FFTW as the engine of juce::dsp::FFT" ON)

if(VANTREL_FFTW)
    find_library(VANTREL_FFTW3F_STATIC
        NAMES libfftw3f.a
        HINTS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}
        REQUIRED)
    message(STATUS "Vantrel: FFT engine is FFTW (${VANTREL_FFTW3F_STATIC})")

    # JUCE declares the fftwf_* functions it needs itself; the spectrum includes fftw3.h
    # (libfftw3-dev, which also provides the static library).
    target_compile_definitions(Vantrel PUBLIC JUCE_DSP_USE_STATIC_FFTW=1)
    target_link_libraries(Vantrel PUBLIC ${VANTREL_FFTW3F_STATIC} m)

    get_filename_component(vantrel_fftw_archive ${VANTREL_FFTW3F_STATIC} NAME)
    target_link_options(Vantrel PUBLIC "LINKER:--exclude-libs,${vantrel_fftw_archive}")
else()
    message(STATUS "Vantrel: FFT engine is JUCE's fallback")
endif()
