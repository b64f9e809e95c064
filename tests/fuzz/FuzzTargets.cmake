# Every fuzz target: <name>:<source without .cpp>. The name is that of its
# corpus folder (corpus/<name>/) and dictionary (dict/<name>.dict); the
# executable is marovane_<name with _ for ->_fuzzer.
set(MAROVANE_FUZZ_TARGETS
    json:JsonReaderFuzzer
    portable:PortableJsonFuzzer
    preset:ChordPresetFuzzer
    compile:SectionCompileFuzzer
    state-chunk:StateChunkFuzzer
    sync-file:SyncFileFuzzer
    mcp:McpRequestFuzzer
    settings:SettingsFuzzer
    settings-kept:KeptChangesFuzzer
    library:LibraryFuzzer
    wrapper-state:WrapperStateFuzzer)

# The targets that load the plug-in module this build makes (its path is
# MAROVANE_VST3_MODULE), as a host does, instead of linking its code.
set(MAROVANE_FUZZ_MODULE_TARGETS wrapper-state)
