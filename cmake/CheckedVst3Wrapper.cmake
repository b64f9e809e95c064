# JUCE 7.0.5's VST3 wrapper trusts the trailer it appends to a saved state
# (its private data, that data's size and the marker "JUCEPrivateData"): a
# size that reaches before the start of the state makes it read out of bounds,
# and the private data goes to a binary ValueTree reader that believes every
# count and length in it, so a damaged project crashes or hangs the host while
# loading, before the plug-in's own checks see a byte. The wrapper is compiled
# from a copy of the module's source whose set-state code takes the state
# apart with plugin/WrapperState instead: a damaged trailer is ignored and the
# plug-in reads the state as it stands; private data that the reader could not
# read safely is ignored. If the text to replace is not found (another JUCE),
# configuring stops, so the copy is never silently unpatched.

get_target_property(marovane_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(marovane_wrapper_folder "${marovane_juce_modules}/juce_audio_plugin_client/VST3")
file(READ "${marovane_wrapper_folder}/juce_VST3_Wrapper.cpp" marovane_wrapper_text)

set(marovane_unchecked [=[
        auto size = (uint64) sizeAsInt;

        // Check if this data was written with a newer JUCE version
        // and if it has the JUCE private data magic code at the end
        auto jucePrivDataIdentifierSize = std::strlen (kJucePrivateDataIdentifier);

        if ((size_t) size >= jucePrivDataIdentifierSize + sizeof (int64))
        {
            auto buffer = static_cast<const char*> (data);

            String magic (CharPointer_UTF8 (buffer + size - jucePrivDataIdentifierSize),
                          CharPointer_UTF8 (buffer + size));

            if (magic == kJucePrivateDataIdentifier)
            {
                // found a JUCE private data section
                uint64 privateDataSize;

                std::memcpy (&privateDataSize,
                             buffer + ((size_t) size - jucePrivDataIdentifierSize - sizeof (uint64)),
                             sizeof (uint64));

                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
            }
        }

        if (size > 0)
            pluginInstance->setStateInformation (data, static_cast<int> (size));
]=])
set(marovane_checked [=[
        // Marovane: the trailer is checked before anything in it is trusted.
        const auto parts = marovane::WrapperState::split (data, (size_t) jmax (0, sizeAsInt));

        if (parts.privateData != nullptr)
            setJucePrivateStateInformation (parts.privateData, static_cast<int> (parts.privateDataSize));

        if (parts.chunkSize > 0)
            pluginInstance->setStateInformation (data, static_cast<int> (parts.chunkSize));
]=])

string(FIND "${marovane_wrapper_text}" "${marovane_unchecked}" marovane_found)
if(marovane_found EQUAL -1)
    message(FATAL_ERROR "The VST3 wrapper's state trailer code is not what cmake/CheckedVst3Wrapper.cmake expects: check the trailer handling against this JUCE")
endif()
string(REPLACE "${marovane_unchecked}" "${marovane_checked}" marovane_wrapper_text "${marovane_wrapper_text}")
string(PREPEND marovane_wrapper_text "#include \"plugin/WrapperState.h\"\n")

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
