# JUCE 7.0.5's VST3 wrapper trusts the size field of the "JUCEPrivateData"
# trailer at the end of a saved state: a project whose state was damaged there
# makes it read before the start of the data and crash the host while loading,
# before the plug-in's own checks see a byte. The wrapper is compiled from a
# copy of the module's source with that one place bounds-checked; a damaged
# trailer is then ignored and the plug-in reads the state as it stands. If the
# text to replace is not found (another JUCE), configuring stops, so the copy
# is never silently unpatched.

get_target_property(marovane_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(marovane_wrapper_folder "${marovane_juce_modules}/juce_audio_plugin_client/VST3")
file(READ "${marovane_wrapper_folder}/juce_VST3_Wrapper.cpp" marovane_wrapper_text)

set(marovane_unchecked [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
]=])
set(marovane_checked [=[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Marovane: a damaged trailer (a size that reaches before the
                // start of the data) is ignored instead of read out of bounds.
                const auto trailerSize = (uint64) jucePrivDataIdentifierSize + 2 * sizeof (uint64);
                if (privateDataSize <= size - trailerSize && privateDataSize <= (uint64) std::numeric_limits<int>::max())
                {
                    size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                    if (privateDataSize > 0)
                        setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                    size -= sizeof (uint64);
                }
]=])

string(FIND "${marovane_wrapper_text}" "${marovane_unchecked}" marovane_found)
if(marovane_found EQUAL -1)
    message(FATAL_ERROR "The VST3 wrapper's state trailer code is not what cmake/CheckedVst3Wrapper.cmake expects: check the bounds check against this JUCE")
endif()
string(REPLACE "${marovane_unchecked}" "${marovane_checked}" marovane_wrapper_text "${marovane_wrapper_text}")

set(marovane_checked_wrapper "${CMAKE_BINARY_DIR}/juce-checked/juce_VST3_Wrapper.cpp")
file(WRITE "${CMAKE_BINARY_DIR}/juce-checked/juce_VST3_Wrapper.cpp.new" "${marovane_wrapper_text}")
configure_file("${CMAKE_BINARY_DIR}/juce-checked/juce_VST3_Wrapper.cpp.new" "${marovane_checked_wrapper}" COPYONLY)

# The wrapper target compiles the copy instead of the module's file; the
# copy's relative includes ("../utility/...") resolve through the module's
# own folder.
get_target_property(marovane_wrapper_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FILTER marovane_wrapper_sources EXCLUDE REGEX "juce_audio_plugin_client_VST3\\.cpp$")
list(APPEND marovane_wrapper_sources "${marovane_checked_wrapper}")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${marovane_wrapper_sources}")
target_include_directories(Marovane_VST3 PRIVATE "${marovane_wrapper_folder}")
