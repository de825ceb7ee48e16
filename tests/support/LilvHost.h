#pragma once

// A minimal LV2 host on lilv, the library most LV2 hosts are built on, with no JUCE in it.
// lilv's own lv2apply cannot run our plug-in: it refuses atom ports ("Port 4 has unsupported
// type") and instantiates plug-ins without any host feature, while JUCE's LV2 plug-ins need
// urid:map, options and boundedBlockLength. This host gives them, and connects every port as a
// host does: control ports to their defaults (freeWheeling as asked), the atom input to a
// sequence written anew before each cycle (empty, or one event), the atom output to a buffer
// whose capacity is given anew before each cycle, and the audio ports to buffers the caller
// owns.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vt::test
{

/** Plug-in URIs to small integers, as a host's urid:map feature does. Looked up by the plug-in
    while it is instantiated; the per-cycle path only uses the ids it took then. */
struct UridMap
{
    std::map<std::string, LV2_URID> ids;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        const auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        return it->second;
    }

    LV2_URID operator() (const char* uri) { return map (this, uri); }
};

/** One plug-in instance, activated on construction and deactivated on destruction. */
class LilvHost
{
public:
    /** Loads the plug-in `uri` from the bundle folder `bundleDir` (or, when it is null, from
        the system's LV2 folders) and instantiates it at `rate` for blocks of up to `maxBlock`
        frames. ok() says whether that worked and error() why not. */
    LilvHost (const char* bundleDir, const char* uri, double rate, int maxBlock, bool freeWheeling)
        : world (lilv_world_new(), lilv_world_free), maxBlockLength (maxBlock)
    {
        if (bundleDir != nullptr)
        {
            const Node bundle (lilv_new_file_uri (world.get(), nullptr, (std::string (bundleDir) + "/").c_str()));
            lilv_world_load_bundle (world.get(), bundle.get());
        }
        else
        {
            lilv_world_load_all (world.get());
        }

        const Node pluginUri (lilv_new_uri (world.get(), uri));
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginUri.get());

        if (plugin == nullptr)
        {
            failure = std::string ("plug-in not found: ") + uri;
            return;
        }

        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), urids (LV2_ATOM__Int), &minBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        mapFeature = { LV2_URID__map, &map };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance.reset (lilv_plugin_instantiate (plugin, rate, features));

        if (instance == nullptr)
        {
            failure = "instantiation failed";
            return;
        }

        sequenceType = urids (LV2_ATOM__Sequence);
        chunkType = urids (LV2_ATOM__Chunk);

        if (connectControlAndAtomPorts (freeWheeling))
            lilv_instance_activate (instance.get());
    }

    ~LilvHost()
    {
        if (ok())
            lilv_instance_deactivate (instance.get());
    }

    LilvHost (const LilvHost&) = delete;
    LilvHost& operator= (const LilvHost&) = delete;

    /** Whether the plug-in is loaded, instantiated, connected and active. */
    bool ok() const { return failure.empty(); }
    /** Why not, when ok() is false. */
    const std::string& error() const { return failure; }

    /** Audio input and output ports, in port order. */
    size_t numAudioInputs() const  { return audioInputs.size(); }
    size_t numAudioOutputs() const { return audioOutputs.size(); }

    /** Connects audio input or output `index` (in port order) to `data`: a host's buffer of at
        least the maximum block length. The same buffer for an input and an output runs the
        plug-in in place. */
    void connectInput (size_t index, const float* data)  { lilv_instance_connect_port (instance.get(), audioInputs[index], const_cast<float*> (data)); }
    void connectOutput (size_t index, float* data)       { lilv_instance_connect_port (instance.get(), audioOutputs[index], data); }

    /** The host's id for a URI, as the plug-in sees it through urid:map. */
    LV2_URID urid (const char* uri) { return urids (uri); }

    /** One cycle of `frames` frames. Without an event (`event` null) nothing is sent to the
        plug-in; otherwise the input sequence holds that atom at frame 0, as a host sends a
        time position. */
    void run (uint32_t frames, const LV2_Atom* event = nullptr)
    {
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (inSequence.data());
        in->atom.size = sizeof (LV2_Atom_Sequence_Body);
        in->atom.type = sequenceType;
        in->body = {};

        if (event != nullptr)
        {
            const auto eventSize = (uint32_t) (sizeof (LV2_Atom_Event) + event->size);

            if (sizeof (LV2_Atom_Sequence) + eventSize <= inSequence.size() * sizeof (uint64_t))
            {
                auto* e = reinterpret_cast<LV2_Atom_Event*> (in + 1);
                e->time.frames = 0;
                std::memcpy (&e->body, event, sizeof (LV2_Atom) + event->size);
                in->atom.size += (eventSize + 7u) & ~7u;
            }
        }

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (outSequence.data());
        out->atom.size = (uint32_t) (outSequence.size() - sizeof (LV2_Atom));
        out->atom.type = chunkType;

        lilv_instance_run (instance.get(), frames);
    }

private:
    struct NodeFree { void operator() (LilvNode* n) const { lilv_node_free (n); } };
    using Node = std::unique_ptr<LilvNode, NodeFree>;
    struct InstanceFree { void operator() (LilvInstance* i) const { lilv_instance_free (i); } };

    bool connectControlAndAtomPorts (bool freeWheeling)
    {
        const Node audioPort (lilv_new_uri (world.get(), LV2_CORE__AudioPort));
        const Node controlPort (lilv_new_uri (world.get(), LV2_CORE__ControlPort));
        const Node atomPort (lilv_new_uri (world.get(), LV2_ATOM__AtomPort));
        const Node inputPort (lilv_new_uri (world.get(), LV2_CORE__InputPort));
        const Node freeWheelingDesignation (lilv_new_uri (world.get(), LV2_CORE__freeWheeling));
        const Node designationKey (lilv_new_uri (world.get(), LV2_CORE__designation));

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (numPorts);
        controls.assign (numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, inputPort.get());

            if (lilv_port_is_a (plugin, port, audioPort.get()))
            {
                (isInput ? audioInputs : audioOutputs).push_back (i);
            }
            else if (lilv_port_is_a (plugin, port, controlPort.get()))
            {
                const Node designation (lilv_port_get (plugin, port, designationKey.get()));
                controls[i] = defaults[i] == defaults[i] ? defaults[i] : 0.0f;

                if (designation != nullptr && lilv_node_equals (designation.get(), freeWheelingDesignation.get()))
                    controls[i] = freeWheeling ? 1.0f : 0.0f;

                lilv_instance_connect_port (instance.get(), i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atomPort.get()))
            {
                lilv_instance_connect_port (instance.get(), i, isInput ? static_cast<void*> (inSequence.data())
                                                                       : static_cast<void*> (outSequence.data()));
            }
            else
            {
                failure = "port " + std::to_string (i) + " of unknown type";
                return false;
            }
        }

        return true;
    }

    std::unique_ptr<LilvWorld, void (*) (LilvWorld*)> world;
    const LilvPlugin* plugin = nullptr;
    std::unique_ptr<LilvInstance, InstanceFree> instance;
    std::string failure;

    UridMap urids;
    LV2_URID_Map map { &urids, UridMap::map };
    int32_t maxBlockLength, minBlockLength = 1;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    LV2_URID sequenceType = 0, chunkType = 0;

    std::vector<float> controls;
    std::vector<uint32_t> audioInputs, audioOutputs;
    std::vector<uint64_t> inSequence = std::vector<uint64_t> (512, 0);  // 8-byte aligned, as atoms are
    std::vector<uint8_t> outSequence = std::vector<uint8_t> (65536, 0);
};

} // namespace vt::test
