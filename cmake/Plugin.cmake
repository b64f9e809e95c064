# The VST3 instrument. Its shared-code library "Marovane" holds one JUCE build;
# the module's entry (plugin/), the engine, the kit, the processor, the mood
# generator and the editor are libraries of their own linked into it. The
# in-process tests link that same library, so JUCE is compiled once for both.

# HTTPS goes through curl on Linux; JUCE uses WinINet on Windows.
if(WIN32)
    set(MAROVANE_USE_CURL 0)
else()
    set(MAROVANE_USE_CURL 1)
endif()

juce_add_plugin(Marovane
    PRODUCT_NAME "Marovane"
    COMPANY_NAME "TULVEX"
    COMPANY_WEBSITE "https://tulvex.example"
    BUNDLE_ID "com.tulvex.marovane"
    PLUGIN_MANUFACTURER_CODE Tlvx
    PLUGIN_CODE Mrvn
    FORMATS VST3
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Instrument Generator
    NEEDS_CURL ${MAROVANE_USE_CURL}
    COPY_PLUGIN_AFTER_BUILD FALSE)

include(CheckedVst3Wrapper)


target_compile_definitions(Marovane PUBLIC
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=${MAROVANE_USE_CURL}
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0)

target_link_libraries(Marovane
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_basics
        juce::juce_cryptography
        juce::juce_data_structures
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
    PUBLIC
        marovane_plugin
        marovane_editor
        marovane_processor
        marovane_mood
        marovane_platform
        marovane_engine
        marovane_kit
        juce::juce_recommended_config_flags)

if(WIN32)
    target_link_libraries(Marovane PRIVATE marovane_windows_juce_deps)
endif()

# The layers' libraries call the JUCE code inside "Marovane", which links them:
# a cycle of static libraries that the linker walks a third time, so that code
# pulled in on the second walk still finds its JUCE parts.
set_property(TARGET Marovane PROPERTY LINK_INTERFACE_MULTIPLICITY 3)

# In-process tests compile against the same headers and definitions.
add_library(marovane_plugin_code INTERFACE)
target_link_libraries(marovane_plugin_code INTERFACE Marovane marovane_plugin marovane_editor marovane_processor marovane_mood
    marovane_platform marovane_engine marovane_kit)
target_include_directories(marovane_plugin_code INTERFACE "${PROJECT_SOURCE_DIR}")
target_include_directories(marovane_plugin_code SYSTEM INTERFACE ${MAROVANE_PLUGIN_JUCE_INCLUDES})
target_compile_definitions(marovane_plugin_code INTERFACE $<TARGET_PROPERTY:Marovane,COMPILE_DEFINITIONS>)

# The headless host paints the window and describes the open windows through
# two diagnostic entry points of the module (editor/EditorSnapshot.h,
# editor/EditorInspection.h); nothing else refers to them, so the linker is
# told to keep them.
target_link_options(Marovane_VST3 PRIVATE "LINKER:--undefined=marovaneRenderEditorView"
                                          "LINKER:--undefined=marovaneDescribeWindows")
