/*
 * Holds the table of built-in rack processors and the makers behind its rows. A caller finds a row
 * by text with FindHostFamilyRow and runs the row's maker with its HostArguments. Most makers
 * create a plain host under the row's names and then give it a new module; the host has to come
 * first, because the module is constructed on the API that belongs to that host. Rows with a host
 * class of their own go through MakeHostClass, where the row's form picks the constructor. The
 * table is constant and shared by all lookups, and its order decides which row wins.
 */
#include "framework/HostProcessorFamily.h"

#include "app/PatchSettingsModule.h"
#include "effects/ATKChorusModule.h"
#include "effects/ATKDelayModule.h"
#include "effects/MDAFlangerModule.h"
#include "effects/amp/AmpSetup.h"
#include "effects/amp/PreAmpModule.h"
#include "effects/overdrive/OverdriveModule.h"
#include "modules/audio/RerozIzevModule.h"
#include "engine/OndrelEngine.h"
#include "framework/ChainProcessor.h"
#include "framework/ChordWheelProcessor.h"
#include "framework/HostFamilyMakers.h"
#include "framework/ModuleAPI.h"
#include "framework/Tonvik3Processor.h"
#include "instruments/DEDA2Module.h"
#include "instruments/StringsModule.h"
#include "instruments/samplers/AllNotesModule.h"
#include "instruments/samplers/RipperModule.h"
#include "instruments/filters/VALadderModule.h"
#include "instruments/filters/WernerMoogModule.h"
#include "io/MIDIDeviceModule.h"
#include "io/MIDIOutputModule.h"
#include "io/MIDITroubleshootProcessor.h"
#include "io/NetworkModule.h"
#include "instruments/synths/DX10SynthModule.h"
#include "instruments/synths/EPianoSynth.h"
#include "instruments/synths/JX10SynthModule.h"
#include "instruments/synths/PianoSynth.h"
#include "modules/audio/BackingMediaModule.h"
#include "modules/audio/CodeModule.h"
#include "modules/audio/LoopMediaModule.h"
#include "modules/audio/MixerModule.h"
#include "modules/audio/StratumAmp2Module.h"
#include "modules/audio/StratumDedaModule.h"
#include "modules/audio/StratumExpressorModule.h"
#include "modules/audio/StratumHarmonicsModule.h"
#include "modules/audio/StratumSwellModule.h"
#include "modules/audio/StratumWhammyModule.h"
#include "modules/audio/GainModule.h"
#include "modules/audio/PolyTunerModule.h"
#include "modules/audio/RecordWavModule.h"
#include "modules/audio/SoundstageModule.h"
#include "modules/audio/MicrophoneModule.h"
#include "modules/midi/ArpeggiatorModule.h"
#include "modules/midi/BassFilterModule.h"
#include "modules/midi/ChordNameModule.h"
#include "modules/midi/ChromaticModule.h"
#include "modules/midi/DynamicsModule.h"
#include "modules/midi/KeyboardModule.h"
#include "modules/midi/LegatoModule.h"
#include "modules/midi/MIDIControlModule.h"
#include "modules/midi/ModulatorsModule.h"
#include "modules/midi/PitchFilterModule.h"
#include "modules/midi/RetuningModule.h"
#include "modules/midi/ScaleFilterModule.h"
#include "modules/midi/SequencerModule.h"
#include "modules/midi/ShredderModule.h"
#include "modules/midi/StrikeFilterModule.h"
#include "modules/midi/StringFilterModule.h"
#include "modules/midi/SustainModule.h"
#include "modules/midi/TransposeModule.h"
#include "modules/midi/VibratoModule.h"
#include "modules/midi/XYPadModule.h"
#include "trackers/bass/Dunmor2Module.h"
#include "trackers/hex/HexTrackerModule.h"
#include "trackers/modules/CastovaModule.h"
#include "trackers/modules/Sorrin1Module.h"
#include "tracks/LooperModule.h"
#include "tracks/TrackModule.h"

namespace
{
using F = HostForm;
// Shorthand for modules built as Module(hostApi, loadData). The choice is made at compile time, so
// a row that names it for a module without such a constructor does not build. The makers do not
// read the module-arguments text in the row, so that text has to be kept in step by hand.
// MakeModuleHost does not look at the row's form either: Test Synth has the form ApiHostData, yet
// its module receives just the API.
constexpr ModuleArguments kData = ModuleArguments::WithLoadData;
// Rows marked with this are found by both kinds of lookup, whatever byNameOnly says.
constexpr bool kByName = true;
// Rows marked with this are passed over when byNameOnly is true. Looking up "Mixer" with true
// gives null, and with false gives the Mixer row.
constexpr bool kByDescription = false;

// The bass and the cello and violin trackers take the threading preference,
// not the saved data.
template <typename Tracker>
std::unique_ptr<VSTHostProcessor> MakeThreadedTracker(const HostArguments& a)
{
    // The host gets the parent's API, the row's two names and the host index. It is held in a
    // unique_ptr from the start, so it is deleted if the module's constructor throws.
    auto host = std::make_unique<ModuleHostProcessor>(a.api, a.row.hostName, a.row.description, a.host);
    // The module works on its own host's API, not on a.api, which belongs to the parent. The
    // pointer is dereferenced at once, so a host must have its API as soon as it is constructed.
    ModuleAPI& hostApi = *host->GetModuleAPI();
    // The preference is read once, while the tracker is being made, and passed as a plain bool. A
    // change of the setting therefore reaches a tracker through this argument when it is next
    // made, not while it runs.
    host->SetModule(new Tracker(hostApi, IsThreadingForced(hostApi)));
    return host;
}

// The MIDI output also takes its host index (its hosted-module base keeps it).
std::unique_ptr<VSTHostProcessor> MakeMIDIOutput(const HostArguments& a)
{
    // The host index is used twice in this maker, here for the host and below for the module. Both
    // must be the same a.host, or the module would work under another slot's index than the
    // processor that holds it.
    auto host = std::make_unique<ModuleHostProcessor>(a.api, a.row.hostName, a.row.description, a.host);
    ModuleAPI& hostApi = *host->GetModuleAPI();
    // The index sits between the API and the engine, an order that none of the ModuleArguments
    // forms covers, so this row cannot use MakeModuleHost.
    host->SetModule(new MIDIOutputModule(hostApi, a.host, a.engine, a.data));
    return host;
}

// The tube amp takes its drive type (the triode) before the saved data.
std::unique_ptr<VSTHostProcessor> MakeTubeAmp(const HostArguments& a)
{
    // Both texts of the row lead here. "Tube Amp (HQ)" is the alias, so a patch that asks for it
    // gets the same triode amp, under the host name "Tube Amp", as one that asks for "Tube Amp".
    auto host = std::make_unique<ModuleHostProcessor>(a.api, a.row.hostName, a.row.description, a.host);
    host->SetModule(new PreAmpModule(*host->GetModuleAPI(), AmpSetup::kTriode, a.data));
    return host;
}

// The loop modules take their longest recording in seconds before the saved
// data.
template <class Module, int32_t seconds>
std::unique_ptr<VSTHostProcessor> MakeLoopModule(const HostArguments& a)
{
    // The length is a template argument, so each module and limit pair becomes a function of its
    // own with the plain signature a table row needs. The Looper row passes
    // LooperModule::kLongestRecordingSeconds and the LiveTrack row
    // TrackModule::kLongestRecordingSeconds. The 30 and 999 in the rows' argument texts are
    // separate copies and do not follow when those constants change.
    auto host = std::make_unique<ModuleHostProcessor>(a.api, a.row.hostName, a.row.description, a.host);
    host->SetModule(new Module(*host->GetModuleAPI(), seconds, a.data));
    return host;
}

// The patch-settings module takes the engine before its API.
std::unique_ptr<VSTHostProcessor> MakePatchSettings(const HostArguments& a)
{
    auto host = std::make_unique<ModuleHostProcessor>(a.api, a.row.hostName, a.row.description, a.host);
    // The forms of MakeModuleHost all begin with the host's API, so a constructor that begins with
    // the engine needs its own maker. The host still has to exist first, since its API is the
    // second argument.
    host->SetModule(new PatchSettingsModule(a.engine, *host->GetModuleAPI(), a.data));
    return host;
}

// The loop player restored from its state: the engine's audio formats exist
// before the module opens its file through them.
std::unique_ptr<VSTHostProcessor> MakeBackingLoop(const HostArguments& a)
{
    // The result is dropped because the call is made for its effect on the engine. It is also the
    // one difference from MakeModuleHost with WithEngineData, so replacing this maker with that
    // template would lose the step.
    a.engine.GetAudioFormatManager();
    auto host = std::make_unique<ModuleHostProcessor>(a.api, a.row.hostName, a.row.description, a.host);
    host->SetModule(new LoopMediaModule(*host->GetModuleAPI(), a.engine, a.data));
    return host;
}

// The modelled instruments: one maker per instrument name and gain (the saved
// data is not theirs: the host keeps their parameter records).
constexpr char kSax[] = "Sax";
constexpr char kTrombone[] = "Trombone";
// This is the instrument text given to the module, not the text a lookup compares. The row that
// uses it is called "Horn MOD", so asking for "French Horn" finds no row, and renaming the row
// leaves the instrument unchanged.
constexpr char kFrenchHorn[] = "French Horn";
constexpr char kClarinet[] = "Clarinet";
constexpr char kBassoon[] = "Bassoon";
constexpr char kCello[] = "Cello";
constexpr char kEPiano[] = "E-Piano";
constexpr char kPiano[] = "Piano";

// The names are arrays with static storage because a string literal cannot be a template argument,
// while the address of such an array can. The gain is an int and is converted in the body, so just
// whole gains can be given: the E-Piano row passes 2 and its module gets 2.0f, the other
// instruments pass 1 and get 1.0f. Each row thus has its own function, though they share this
// body.
template <const char* instrument, int gain>
std::unique_ptr<VSTHostProcessor> MakeDedaInstrument(const HostArguments& a)
{
    // The host carries the row's names while the module gets the template's instrument, so the two
    // can differ, as they do for the horn.
    auto host = std::make_unique<ModuleHostProcessor>(a.api, a.row.hostName, a.row.description, a.host);
    // The instrument pointer refers to a static array, so it stays valid for the whole run even if
    // the module keeps the pointer instead of copying the text.
    host->SetModule(new DEDA2Module(*host->GetModuleAPI(), instrument, static_cast<float>(gain)));
    return host;
}

// One row per host class, in the order the factory tries the names. The last
// column is the maker; null while the module is not part of the build.
const std::vector<HostFamilyRow> kFamily{
    // name, alias, host class, host name, descriptive name, module, module arguments, form, found by, maker
    {"Chain", nullptr, "ChainProcessor", "Chain", "Chain", "ChainModule", "(host index, LoadData)", F::ApiHostData,
     kByName, &MakeHostClass<ChainProcessor>},
    {"Dynamics", nullptr, "DynamicsProcessor", "Dynamics", "Dynamics", "DynamicsModule", "(LoadData)", F::ApiHostData,
     kByName, &MakeModuleHost<DynamicsModule, kData>},
    {"Chromatic", nullptr, "ChromaticProcessor", "Chromatic", "Chromatic", "ChromaticModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<ChromaticModule, kData>},
    {"Vibrato", nullptr, "VibratoProcessor", "Vibrato", "Vibrato", "VibratoModule", "(LoadData)", F::ApiHostData,
     kByName, &MakeModuleHost<VibratoModule, kData>},
    {"Sequencer", nullptr, "SequencerProcessor", "Sequencer", "Sequencer", "SequencerModule",
     "built by the host: grid, drum map, then LoadData", F::ApiHostData, kByName,
     &MakeModuleHost<SequencerModule, kData>},
    {"Arpeggiator", nullptr, "ArpeggiatorProcessor", "Arpeggiator", "Arpeggiator", "ArpeggiatorModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<ArpeggiatorModule, kData>},
    {"Shredder", nullptr, "ShredderProcessor", "Shredder", "Shredder", "ShredderModule", "(LoadData)", F::ApiHostData,
     kByName, &MakeModuleHost<ShredderModule, kData>},
    {"Looper", nullptr, "LooperProcessor", "Looper", "", "LooperModule", "(30, LoadData)", F::ApiHostData, kByName,
     &MakeLoopModule<LooperModule, LooperModule::kLongestRecordingSeconds>},
    {"LiveTrack", nullptr, "LiveTrackProcessor", "LiveTrack", "", "TrackModule", "(999, LoadData)", F::ApiHostData,
     kByName, &MakeLoopModule<TrackModule, TrackModule::kLongestRecordingSeconds>},
    {"Chord Name", nullptr, "ChordNameProcessor", "Chord Name", "", "ChordNameModule", "(LoadData)", F::ApiHostData,
     kByName, &MakeModuleHost<ChordNameModule, kData>},
    {"All Notes", nullptr, "AllNotesProcessor", "All Notes", "All Notes", "AllNotesModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<AllNotesModule, kData>},
    {"Sample Recorder", nullptr, "RipperProcessor", "Sample Recorder", "Sample Recorder", "Ripper::RipperModule", "()",
     F::ApiHost, kByName, &MakeModuleHost<Ripper::RipperModule, ModuleArguments::None>},
    {"Legato", nullptr, "LegatoProcessor", "Legato", "Legato", "LegatoModule", "(LoadData)", F::ApiHostData, kByName,
     &MakeModuleHost<LegatoModule, kData>},
    {"Stratum AMP", "AudioUnit:Effects/aumf,SA10,Crvn", "StratumAmpProcessor", "Stratum AMP", "", "StratumAmp2Module",
     "()", F::ApiHost, kByName, &MakeModuleHost<StratumAmp2Module, ModuleArguments::None>},
    {"Patch Settings", nullptr, "PatchSettingsProcessor", "Patch Settings", "Patch Settings", "PatchSettingsModule",
     "(engine before the API, LoadData)", F::ApiEngineHostData, kByName, &MakePatchSettings},
    {"Keyboard", nullptr, "KeyboardProcessor", "Keyboard", "Keyboard", "KeyboardModule", "(LoadData)", F::ApiHostData,
     kByName, &MakeModuleHost<KeyboardModule, kData>},
    {"MIDI Control", "MIDI Controller", "MIDIControlProcessor", "MIDI Control", "MIDI Control", "MIDIControlModule",
     "(engine, LoadData)", F::ApiEngineHostData, kByName,
     &MakeModuleHost<MIDIControlModule, ModuleArguments::WithEngineData>},
    {"Modulators", "Modulation", "ModulatorsProcessor", "Modulators", "Modulators", "ModulatorsModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<ModulatorsModule, kData>},
    {"VA Ladder", nullptr, "VALadderProcessor", "VA Ladder", "WOOG Filter", "VALadderModule", "()", F::ApiHost, kByName,
     &MakeModuleHost<VALadderModule, ModuleArguments::None>},
    {"WOOG Filter", nullptr, "SynthFilterProcessor", "WOOG Filter", "WOOG Filter", "WernerMoogModule", "()", F::ApiHost,
     kByName, &MakeModuleHost<WernerMoogModule, ModuleArguments::None>},
    {"mda Piano", nullptr, "PianoSynth", "MDA Piano", "Piano", "", "", F::DataOnly, kByName,
     &MakeHostClass<PianoSynth>},
    {"MDA Piano", nullptr, "PianoSynth", "MDA Piano", "Piano", "", "", F::DataOnly, kByName,
     &MakeHostClass<PianoSynth>},
    {"mda ePiano", "MDA E-Piano", "EPianoSynth", "MDA E-Piano", "E-Piano/Rhodes", "", "", F::DataOnly, kByName,
     &MakeHostClass<EPianoSynth>},
    {"mda JX10", "JX10 AM Synth", "JX10Processor", "JX10 AM Synth", "JX10 AM Synth", "JX10SynthModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<JX10SynthModule, kData>},
    {"mda DX10", "DX10 FM Synth", "DX10Processor", "DX10 FM Synth", "DX10 FM Synth", "DX10SynthModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<DX10SynthModule, kData>},
    {"String Filter", nullptr, "StringFilterProcessor", "String Filter", "String Filter", "StringFilterModule",
     "(LoadData)", F::ApiHostData, kByName, &MakeModuleHost<StringFilterModule, kData>},
    {"Auto Bassist", "Bass Filter", "BassFilterProcessor", "Auto Bassist", "Auto Bassist", "BassFilterModule",
     "(LoadData)", F::ApiHostData, kByName, &MakeModuleHost<BassFilterModule, kData>},
    {"Pitch Filter", "Note Filter", "PitchFilterProcessor", "Pitch Filter", "Pitch Filter", "PitchFilterModule",
     "(LoadData)", F::ApiHostData, kByName, &MakeModuleHost<PitchFilterModule, kData>},
    {"Scale Filter", nullptr, "ScaleFilterProcessor", "Scale Filter", "Scale Filter", "ScaleFilterModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<ScaleFilterModule, kData>},
    {"Strike Filter", nullptr, "StrikeFilterProcessor", "Strike Filter", "Strike Filter", "StrikeFilterModule",
     "(LoadData)", F::ApiHostData, kByName, &MakeModuleHost<StrikeFilterModule, kData>},
    {"Sustain", "Sustainer", "SustainProcessor", "Sustainer", "Sustainer", "SustainModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<SustainModule, kData>},
    {"Freeze", nullptr, "FreezeProcessor", "Freeze", "Freeze", "SustainModule", "(LoadData)", F::ApiHostData, kByName,
     &MakeModuleHost<SustainModule, kData>},
    {"Transpose", "Transposer", "TransposeProcessor", "Transposer", "Transposer", "TransposeModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<TransposeModule, kData>},
    {"XY Pad", nullptr, "XYPadProcessor", "XY Pad", "XY Pad", "XYPadModule", "(LoadData)", F::ApiHostData, kByName,
     &MakeModuleHost<XYPadModule, kData>},
    {"Temperament", nullptr, "TemperamentProcessor", "Temperament", "Temperament", "RetuningModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<RetuningModule, kData>},
    {"Retuning", "Microtonal", "RetuningProcessor", "Retuning", "Retuning", "RetuningModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<RetuningModule, kData>},
    {"Code", nullptr, "CodeProcessor", "Code", "Code", "CodeModule", "(LoadData)", F::ApiHostData, kByName,
     &MakeModuleHost<CodeModule, kData>},
    {"Test Synth", nullptr, "StringsProcessor", "Test Synth", "Test Synth", "StringsModule", "()", F::ApiHostData,
     kByName, &MakeModuleHost<StringsModule, ModuleArguments::None>},
    {"Sax MOD", nullptr, "SaxMODProcessor", "Sax MOD", "Sax MOD", "DEDA2Module", "(\"Sax\", 1.0)", F::ApiHost, kByName,
     &MakeDedaInstrument<kSax, 1>},
    {"Trombone MOD", nullptr, "TromboneMODProcessor", "Trombone MOD", "Trombone MOD", "DEDA2Module",
     "(\"Trombone\", 1.0)", F::ApiHost, kByName, &MakeDedaInstrument<kTrombone, 1>},
    {"Horn MOD", nullptr, "FrenchHornMODProcessor", "Horn MOD", "Horn MOD", "DEDA2Module", "(\"French Horn\", 1.0)",
     F::ApiHost, kByName, &MakeDedaInstrument<kFrenchHorn, 1>},
    {"Clarinet MOD", nullptr, "ClarinetMODProcessor", "Clarinet MOD", "Clarinet MOD", "DEDA2Module",
     "(\"Clarinet\", 1.0)", F::ApiHost, kByName, &MakeDedaInstrument<kClarinet, 1>},
    {"Bassoon MOD", nullptr, "BassoonMODProcessor", "Bassoon MOD", "Bassoon MOD", "DEDA2Module", "(\"Bassoon\", 1.0)",
     F::ApiHost, kByName, &MakeDedaInstrument<kBassoon, 1>},
    {"Cello MOD", nullptr, "CelloMODProcessor", "Cello MOD", "Cello MOD", "DEDA2Module", "(\"Cello\", 1.0)", F::ApiHost,
     kByName, &MakeDedaInstrument<kCello, 1>},
    {"E-Piano MOD", nullptr, "EPianoMODProcessor", "E-Piano MOD", "E-Piano MOD", "DEDA2Module", "(\"E-Piano\", 2.0)",
     F::ApiHost, kByName, &MakeDedaInstrument<kEPiano, 2>},
    {"Piano MOD", nullptr, "PianoMODProcessor", "Piano MOD", "Piano MOD", "DEDA2Module", "(\"Piano\", 1.0)", F::ApiHost,
     kByName, &MakeDedaInstrument<kPiano, 1>},
    {"Poly Tuner", nullptr, "PolyTunerProcessor", "Poly Tuner", "Poly Tuner", "PolyTunerModule", "built by the host",
     F::ApiHost, kByName, &MakeModuleHost<PolyTunerModule, ModuleArguments::None>},
    {"Deded Iruvi", nullptr, "ChordWheelProcessor", "Deded Iruvi", "Deded Iruvi", "",
     "a MIDI processor of type 13, root and mode 0", F::NoArguments, kByName, &MakeHostClass<ChordWheelProcessor>},
    {"Tonvik 2", "Tonvik 3", "Tonvik3Processor", "Tonvik 3", "Tonvik 3", "Tonvik2Module",
     "(10, forced threading, LoadData)", F::ApiHostData, kByName, &MakeHostClass<Tonvik3Processor>},
    {"Dunmor 3", "Dunmor 2", "Dunmor3Processor", "Dunmor 3", "", "Dunmor2Module", "(forced threading)", F::ApiHostData,
     kByName, &MakeThreadedTracker<Dunmor2Module>},
    {"Arvane 3", nullptr, "Sorrin1Processor", "Arvane 3", "", "Sorrin1Module", "(forced threading)", F::ApiHostData,
     kByName, &MakeThreadedTracker<Sorrin1Module>},
    {"Arvane", nullptr, "Sorrin1Processor", "Arvane 3", "", "Sorrin1Module", "(forced threading)", F::ApiHostData,
     kByName, &MakeThreadedTracker<Sorrin1Module>},
    {"Tonvik 3 HEX", "Tonvik HEX", "HexGuitarProcessor", "Tonvik 3 HEX", "", "HexTrackerModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<HexTrackerModule, kData>},
    {"Tonvik Network", nullptr, "CastovaProcessor", "Tonvik Network", "", "CastovaModule", "()", F::ApiHostData,
     kByName, &MakeModuleHost<CastovaModule, ModuleArguments::None>},
    {"Gain", nullptr, "GainProcessor", "Gain", "Gain", "GainModule", "(LoadData)", F::ApiHostData, kByName,
     &MakeModuleHost<GainModule, kData>},
    {"Microphone", nullptr, "MicrophoneProcessor", "Microphone", "Microphone", "MicrophoneModule", "()", F::ApiHost,
     kByName, &MakeModuleHost<MicrophoneModule, ModuleArguments::None>},
    {"Record Wav", nullptr, "RecordWavProcessor", "Record Wav", "Record Wav", "RecordWavModule", "built by the host",
     F::ApiHost, kByName, &MakeModuleHost<RecordWavModule, ModuleArguments::None>},
    {"Clean Drive", nullptr, "OverdriveProcessor", "Clean Drive", "Clean Drive", "OverdriveModule", "()", F::ApiHost,
     kByName, &MakeModuleHost<OverdriveModule, ModuleArguments::None>},
    {"Tube Amp", "Tube Amp (HQ)", "TubeAmpProcessor", "Tube Amp", "Tube Amp", "PreAmpModule", "(1, LoadData)",
     F::ApiHostData, kByName, &MakeTubeAmp},
    {"Delay", nullptr, "DelayProcessor", "Delay", "Delay", "ATKDelayModule", "(LoadData)", F::ApiHostData, kByName,
     &MakeModuleHost<ATKDelayModule, ModuleArguments::WithLoadData>},
    {"Flanger", nullptr, "FlangerProcessor", "Flanger", "Flanger", "MDAFlangerModule", "()", F::ApiHost, kByName,
     &MakeModuleHost<MDAFlangerModule, ModuleArguments::None>},
    {"Chorus", nullptr, "ChorusProcessor", "Chorus", "Chorus", "ATKChorusModule", "()", F::ApiHost, kByName,
     &MakeModuleHost<ATKChorusModule, ModuleArguments::None>},
    {"Swell", nullptr, "StratumSwellProcessor", "Swell", "Swell", "StratumSwellModule", "(LoadData)", F::ApiHostData,
     kByName, &MakeModuleHost<StratumSwellModule, kData>},
    {"Harmonics", nullptr, "StratumHarmonicsProcessor", "Harmonics", "Harmonics", "StratumHarmonicsModule",
     "(LoadData)", F::ApiHostData, kByName, &MakeModuleHost<StratumHarmonicsModule, kData>},
    {"Bow MOD", nullptr, "StratumDedaProcessor", "Bow MOD", "Bow MOD", "StratumDedaModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<StratumDedaModule, kData>},
    {"Whammy", nullptr, "StratumWhammyProcessor", "Whammy", "Whammy", "StratumWhammyModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<StratumWhammyModule, kData>},
    {"Stratum Expressor", nullptr, "StratumExpressorProcessor", "Stratum Expressor", "Stratum Expressor",
     "StratumExpressorModule", "(LoadData)", F::ApiHostData, kByName,
     &MakeModuleHost<StratumExpressorModule, ModuleArguments::WithLoadData>},
    {"RerozIzev", nullptr, "RerozIzevProcessor", "RerozIzev", "RerozIzev", "RerozIzev::RerozIzevModule", "(LoadData)",
     F::ApiHostData, kByName, &MakeModuleHost<RerozIzev::RerozIzevModule, ModuleArguments::WithLoadData>},

    // Made only from a description, after the names above were tried.
    {"Soundstage", nullptr, "SoundstageProcessor", "Soundstage", "Soundstage", "Soundstage::SoundstageModule",
     "(engine)", F::ApiHostEngine, kByDescription,
     &MakeModuleHost<Soundstage::SoundstageModule, ModuleArguments::WithEngine>},
    {"Mixer", nullptr, "MixerProcessor", "Mixer", "", "Mixer::MixerModule", "(LoadData)", F::ApiEngineHostData,
     kByDescription, &MakeModuleHost<Mixer::MixerModule, ModuleArguments::WithLoadData>},
    {"Backing Track", "Media Player", "BackingTrackProcessor", "Backing Track", "", "BackingMediaModule",
     "(engine, LoadData)", F::ApiEngineHostData, kByDescription,
     &MakeModuleHost<BackingMediaModule, ModuleArguments::WithEngineData>},
    {"Backing Loop", nullptr, "BackingLoopProcessor", "Backing Loop", "", "LoopMediaModule", "built by the host",
     F::ApiEngineHostData, kByDescription, &MakeBackingLoop},
    {"MIDI Device", nullptr, "MIDIDeviceProcessor", "MIDI Device", "MIDI Device", "MIDIDeviceModule",
     "(engine, LoadData)", F::ApiEngineHostData, kByDescription,
     &MakeModuleHost<MIDIDeviceModule, ModuleArguments::WithEngineData>},
    {"MIDI Output", nullptr, "MIDIOutputProcessor", "MIDI Output", "", "MIDIOutputModule",
     "(host index, engine, LoadData)", F::ApiEngineHostData, kByDescription, &MakeMIDIOutput},
    {"MIDI Troubleshooter", nullptr, "MIDITroubleshootProcessor", "MIDI Troubleshooter", "", "MIDITroubleshootModule",
     "built by the host", F::ApiEngineHost, kByDescription, &MakeHostClass<MIDITroubleshootProcessor>},
    {"Castova", nullptr, "NetworkProcessor", "Castova", "", "NetworkModule", "(engine)", F::ApiEngineHost,
     kByDescription, &MakeModuleHost<NetworkModule, ModuleArguments::WithEngine>},
};
} // namespace

// Hands out the table itself, not a copy, in lookup order. As the vector is constant, references
// and pointers to its rows stay valid until the program ends. The table is filled during static
// initialisation, so another source file's static initialisers cannot count on it being ready.
const std::vector<HostFamilyRow>& GetHostFamily()
{
    return kFamily;
}

// Compares the text with each row's name and alias, but not with its host name or descriptive
// name. So "WOOG Filter" passes over the VA Ladder row, where it is just the descriptive name, and
// finds the row of that name. "Tonvik 3" matches the alias of the "Tonvik 2" row. The result
// points into the shared table and must not be deleted.
const HostFamilyRow* FindHostFamilyRow(const juce::String& text, bool byNameOnly)
{
    // A row's name and alias are both tried before the next row, so an alias higher up beats an
    // equal name further down. A new row must not reuse a text from an earlier one, or it cannot
    // be reached by that text.
    for (const HostFamilyRow& row : kFamily)
    {
        // The skip comes before the comparison, so a matching text does not bring in a row that is
        // made from a description. With byNameOnly set, "Castova" gives null although a row has
        // that name.
        if (byNameOnly && !row.byName)
            continue;
        // The comparison is exact and case counts, which is why "mda Piano" and "MDA Piano" have a
        // row each. Many rows have no alias, so null is ruled out before the alias is compared. An
        // alias need not be a readable name: the one for Stratum AMP is an Audio Unit identifier,
        // so a stored identifier leads to the built-in processor too.
        if (text == row.name || (row.alias != nullptr && text == row.alias))
            return &row;
    }
    // No row has an empty name or alias, so an empty text ends here as well. Callers have to test
    // for null before using the maker.
    return nullptr;
}

// Asks the API at each call and keeps nothing. The text has to match exactly: another value, or
// the same words in different case, counts as not forced. MakeThreadedTracker passes the API of
// the host it has just made, so the answer is the one that host's module would see.
bool IsThreadingForced(ModuleAPI& api)
{
    return api.GetSetting("threading") == "force multithreading";
}
