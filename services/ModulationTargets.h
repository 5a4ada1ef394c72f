// What the parameter handler needs from the voices' modulation lists: it pushes the
// combined aux amounts of routes into every list and prunes its aux scalings against the
// first voice's list. ModulationList implements ModulationTargets; whoever owns the voices
// implements VoiceModulationTargets. Called from any thread that sets an aux value (the
// audio thread for the mod wheel) and from the message thread.
#pragma once

class ModulationTargets
{
public:
    virtual ~ModulationTargets() = default;

    // Scales every entry of the route (target, source) by the combined aux amount: its
    // effective amount becomes amount + override, clamped to -1..1. A list without that
    // route is left alone.
    virtual void setOverrideAmount (int target, int source, float amount) = 0;
    // The route's entries go back to their own amount.
    virtual void clearOverrideAmount (int target, int source) = 0;
    virtual bool hasTarget (int target) = 0;
    // Whether any route of the list, for any target, comes from the source.
    virtual bool isSourceUsed (int source) = 0;
};

class ModulationTargetVisitor
{
public:
    virtual ~ModulationTargetVisitor() = default;
    virtual void visit (ModulationTargets& list) = 0;
};

class VoiceModulationTargets
{
public:
    virtual ~VoiceModulationTargets() = default;

    // Visits every master voice's list and then its sub-voices' lists, voice by voice,
    // holding the master's list lock while that voice's lists are visited. Must not
    // allocate: the audio thread calls it when the mod wheel moves.
    virtual void visitAllLists (ModulationTargetVisitor& visitor) = 0;
    // Visits the first voice's list once, under its lock; false when there is no first voice.
    virtual bool visitFirstVoiceList (ModulationTargetVisitor& visitor) = 0;
};
