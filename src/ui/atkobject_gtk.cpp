// The ATK object of ours for the self-drawn controls: GTK's widget ATK class with the control's
// answers on top, and the "click" action for the options. GTK asks the toolkit's widget class for
// a widget's ATK object; that class asks us first.
#include "atkobject_gtk.h"

#include <gtk/gtk-a11y.h>
#include <wx/window.h>

namespace
{
const char* const ClickAction = "click";

// The ATK object of a control: GTK's own one for widgets, with the answers of the control on top.
// That of a clickable control is one of these with the "click" action.
struct cControlAtkObject
{
    GtkWidgetAccessible mParent;
};
struct cControlAtkObjectClass
{
    GtkWidgetAccessibleClass mParent;
};

AtkObjectClass* gToolkitAtkClass = nullptr;
AtkObject* (*gToolkitGetAccessible)(GtkWidget*) = nullptr;

GQuark AnswersQuark()
{
    static const GQuark quark = g_quark_from_static_string("ov_ni-accessible-answers");
    return quark;
}

GQuark AtkObjectQuark()
{
    static const GQuark quark = g_quark_from_static_string("ov_ni-accessible-object");
    return quark;
}

cAnswers* AnswersOf(GtkWidget* Widget)
{
    return static_cast<cAnswers*>(g_object_get_qdata(G_OBJECT(Widget), AnswersQuark()));
}

cAnswers* AnswersOf(AtkObject* Object)
{
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(Object));
    return widget ? AnswersOf(widget) : nullptr;
}

AtkRole GetRole(AtkObject* Object)
{
    const cAnswers* answers = AnswersOf(Object);
    return answers ? answers->GetRole() : gToolkitAtkClass->get_role(Object);
}

const gchar* GetName(AtkObject* Object)
{
    cAnswers* answers = AnswersOf(Object);
    if (!answers)
        return gToolkitAtkClass->get_name(Object);
    answers->mNameText = answers->GetName();
    return answers->mNameText.c_str();
}

const gchar* GetDescription(AtkObject* Object)
{
    cAnswers* answers = AnswersOf(Object);
    if (answers)
        answers->mDescriptionText = answers->GetDescription();
    if (!answers || answers->mDescriptionText.empty())
        return gToolkitAtkClass->get_description(Object);
    return answers->mDescriptionText.c_str();
}

AtkStateSet* RefStateSet(AtkObject* Object)
{
    AtkStateSet* states = gToolkitAtkClass->ref_state_set(Object);
    if (const cAnswers* answers = AnswersOf(Object))
        answers->AdjustStates(states);
    return states;
}

// The toolkit makes each text label the mnemonic label of the next control that takes the focus,
// and GTK reports such a label as the control's own: the note above an option would be read in
// place of the option's label, which the option draws itself.
AtkRelationSet* RefRelationSet(AtkObject* Object)
{
    AtkRelationSet* relations = gToolkitAtkClass->ref_relation_set(Object);
    if (AnswersOf(Object))
        if (AtkRelation* labelledBy = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY))
            atk_relation_set_remove(relations, labelledBy);
    return relations;
}

cClickableAnswers* ClickableOf(AtkAction* Action)
{
    return dynamic_cast<cClickableAnswers*>(AnswersOf(ATK_OBJECT(Action)));
}

gint GetActionCount(AtkAction* Action)
{
    return ClickableOf(Action) ? 1 : 0;
}

const gchar* GetActionName(AtkAction* Action, gint Index)
{
    return Index >= 0 && Index < GetActionCount(Action) ? ClickAction : nullptr;
}

gboolean DoAction(AtkAction* Action, gint Index)
{
    cClickableAnswers* clickable = ClickableOf(Action);
    return Index == 0 && clickable && clickable->Click();
}

void InitializeClass(gpointer Class, gpointer)
{
    AtkObjectClass* atkClass = ATK_OBJECT_CLASS(Class);
    gToolkitAtkClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(Class));
    atkClass->get_role = GetRole;
    atkClass->get_name = GetName;
    atkClass->get_description = GetDescription;
    atkClass->ref_state_set = RefStateSet;
    atkClass->ref_relation_set = RefRelationSet;
}

void InitializeActionInterface(gpointer Interface, gpointer)
{
    AtkActionIface* action = static_cast<AtkActionIface*>(Interface);
    action->get_n_actions = GetActionCount;
    action->get_name = GetActionName;
    action->get_localized_name = GetActionName;
    action->do_action = DoAction;
}

GType ControlAtkObjectType()
{
    static const GType type =
        g_type_register_static_simple(GTK_TYPE_WIDGET_ACCESSIBLE, "OvNiControlAccessible",
                                      sizeof(cControlAtkObjectClass), InitializeClass, sizeof(cControlAtkObject),
                                      nullptr, GTypeFlags(0));
    return type;
}

GType ClickableAtkObjectType()
{
    static const GType type = [] {
        const GType registered =
            g_type_register_static_simple(ControlAtkObjectType(), "OvNiClickableAccessible",
                                          sizeof(cControlAtkObjectClass), nullptr, sizeof(cControlAtkObject),
                                          nullptr, GTypeFlags(0));
        const GInterfaceInfo action = {InitializeActionInterface, nullptr, nullptr};
        g_type_add_interface_static(registered, ATK_TYPE_ACTION, &action);
        return registered;
    }();
    return type;
}

// The widget's ATK object goes with the widget, as GTK's own ones do.
void ReleaseAtkObject(GtkWidget* Widget, gpointer)
{
    AtkObject* object = static_cast<AtkObject*>(g_object_steal_qdata(G_OBJECT(Widget), AtkObjectQuark()));
    if (!object)
        return;
    gtk_accessible_set_widget(GTK_ACCESSIBLE(object), nullptr);
    g_object_unref(object);
}

// Every widget of the toolkit's class is asked here for its ATK object: the controls with answers
// get ours, made on the first question and kept; all others get GTK's own, as before.
AtkObject* GetAccessible(GtkWidget* Widget)
{
    if (AtkObject* existing = ExistingAtkObject(Widget))
        return existing;
    cAnswers* answers = AnswersOf(Widget);
    if (!answers)
        return gToolkitGetAccessible(Widget);
    const GType type = dynamic_cast<cClickableAnswers*>(answers) ? ClickableAtkObjectType() : ControlAtkObjectType();
    AtkObject* object = ATK_OBJECT(g_object_new(type, "widget", Widget, nullptr));
    atk_object_initialize(object, Widget);
    g_object_set_qdata(G_OBJECT(Widget), AtkObjectQuark(), object);
    g_signal_connect(Widget, "destroy", G_CALLBACK(ReleaseAtkObject), nullptr);
    return object;
}

} // namespace

AtkObject* ExistingAtkObject(GtkWidget* Widget)
{
    return static_cast<AtkObject*>(g_object_get_qdata(G_OBJECT(Widget), AtkObjectQuark()));
}

// GTK makes a widget's ATK object from its class, and the toolkit's class is shared by every
// plain window: the class asks us first. The controls are given their answers as they are
// created, before anyone has asked for their ATK object.
void GiveAnswers(wxWindow* Control, cAnswers* Answers)
{
    GtkWidget* widget = Control->GetHandle();
    GtkWidgetClass* widgetClass = GTK_WIDGET_GET_CLASS(widget);
    if (widgetClass->get_accessible != GetAccessible)
    {
        gToolkitGetAccessible = widgetClass->get_accessible;
        widgetClass->get_accessible = GetAccessible;
    }
    g_object_set_qdata_full(G_OBJECT(widget), AnswersQuark(), Answers,
                            [](gpointer Data) { delete static_cast<cAnswers*>(Data); });
    // The answers read the control, whose own part is gone by the time the toolkit destroys the
    // widget: they end with the control's destroy event, which comes first.
    Control->Bind(wxEVT_DESTROY, [widget](wxWindowDestroyEvent& Event) {
        g_object_set_qdata(G_OBJECT(widget), AnswersQuark(), nullptr);
        Event.Skip();
    });
}
