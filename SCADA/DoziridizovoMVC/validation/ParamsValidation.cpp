// Validation of an item's parameters: endpoints, unique combinations and formats.
#include "definitions/TreeItemConfig.h"
#include "definitions/TreeItemConfigField.h"
#include "items/ConfigurationItem.h"
#include "params/ParamsModel.h"
#include "validation/ValidationNotice.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ParamsModel", text);
}

bool localsMatch(const QString& asked, const QString& registered)
{
    return asked == QLatin1String("*") || registered == QLatin1String("*") || asked == registered;
}

} // namespace

// Looks for an earlier registration with the same port, role and a matching local address. Masters
// and non-masters have separate tables and never conflict with each other. The path is overwritten
// only on a match, so the caller can preset it.
bool PortRegistry::findConflict(const QString& address, int port, bool master, const QString& local,
                                QString& path) const
{
    // value() gives an empty map for an unknown port and, unlike operator[], adds no entry.
    const QMap<QString, Pairs> byAddress = m_tables[master ? 1 : 0].value(port);
    auto search = [&](const Pairs& pairs) {
        for (const auto& pair : pairs) {
            if (localsMatch(local, pair.first)) {
                path = pair.second;
                return true;
            }
        }
        return false;
    };
    // An endpoint on every address is looked at first; when none of its
    // locals matches, the other registrations still count.
    if (byAddress.contains(QStringLiteral("*")) && search(byAddress.value(QStringLiteral("*"))))
        return true;
    if (address == QLatin1String("*")) {
        for (const Pairs& pairs : byAddress) {
            if (search(pairs))
                return true;
        }
        return false;
    }
    return search(byAddress.value(address));
}

// Stores without checking. Callers search first, otherwise an endpoint would find its own
// registration.
void PortRegistry::add(const QString& address, int port, bool master, const QString& local, const QString& path)
{
    m_tables[master ? 1 : 0][port][address].append(qMakePair(local, path));
}

QString ParamsModel::valuesKey(const QStringList& ids, bool& allUsed, bool& anyEmpty) const
{
    allUsed = true;
    anyEmpty = false;
    QStringList texts;
    for (const QString& id : ids) {
        const ParamEntry* entry = m_paramsById.value(id, nullptr);
        const QString text = entry ? entry->value.toString() : QString();
        if (!entry || !isParamUsed(*entry))
            allUsed = false;
        if (text.isEmpty() || text == QLatin1String("0.0.0.0"))
            anyEmpty = true;
        texts.append(text);
    }
    return texts.join(QLatin1Char(':'));
}

// Renews the marks on the parameters, appends notices and returns false if there was at least one.
// The registries are both read and filled, so items validated one after another with the same map
// see each other's endpoints.
bool ParamsModel::validate(QList<ValidationNotice>& notices, QMap<QString, PortRegistry>& registries,
                           const QString& controllerKey, const QMap<QString, QStringList>& addresses,
                           ParamsValidationPass* pass)
{
    // The marks as they were, in group and parameter order. The repaint at the end walks the same
    // order and compares by position.
    QVector<QPair<bool, bool>> before;
    for (const ParamGroup& group : m_groups) {
        for (const ParamEntry& entry : group.params)
            before.append(qMakePair(entry.alreadyUsed, entry.invalidFormat));
    }
    // A call outside a whole-tree pass counts the related items' keys itself.
    ParamsValidationPass ownPass;
    if (!pass)
        pass = &ownPass;
    bool result = true;
    const QString path = (m_owner ? m_owner->idPath(0) : QString()) + QStringLiteral("%params");
    auto notice = [&](const QString& text, const QString& param) {
        notices.append(ValidationNotice(text).setNode(path).setParam(param).setLevel(3));
        result = false;
    };

    // Endpoints.
    const QList<TreeItemConfig::IpValidation> endpoints =
        m_definition ? m_definition->ipValidations : QList<TreeItemConfig::IpValidation>();
    for (const TreeItemConfig::IpValidation& entry : endpoints) {
        // The address stays "*" when the definition's address field has no parameter here.
        QString address = QStringLiteral("*");
        int port = 0;
        ParamEntry* addressParam = m_paramsById.value(entry.fieldIp, nullptr);
        if (addressParam) {
            // Cleared before the usage test, so a parameter that is no longer used does not keep
            // an old mark.
            addressParam->alreadyUsed = false;
            if (!isParamUsed(*addressParam))
                continue;
            address = addressParam->value.toString();
        }
        if (address == QLatin1String("0.0.0.0"))
            address = QStringLiteral("*");
        ParamEntry* portParam = m_paramsById.value(entry.fieldPort, nullptr);
        if (portParam) {
            portParam->alreadyUsed = false;
            if (!isParamUsed(*portParam))
                continue;
            port = portParam->value.toInt();
        }
        // A master without a definite address is neither checked nor registered. The same goes for
        // port 0, which is also what a missing port parameter or text that is no number gives.
        if ((address == QLatin1String("*") && entry.master) || port == 0)
            continue;
        QString local = QStringLiteral("*");
        if (!entry.fieldIpLocal.isEmpty()) {
            const ParamEntry* localParam = m_paramsById.value(entry.fieldIpLocal, nullptr);
            if (localParam && isParamUsed(*localParam)) {
                local = localParam->value.toString();
                if (local.isEmpty() || local == QLatin1String("0.0.0.0"))
                    local = QStringLiteral("*");
            }
        }
        // Each controller key has its own registry, so the same endpoint under two keys is no
        // conflict.
        PortRegistry& registry = registries[controllerKey];
        // Preset to this item's path, under which a free endpoint is registered below.
        QString found = path;
        if (registry.findConflict(address, port, entry.master, local, found)) {
            // The address is marked in preference to the port. The port parameter exists at this
            // point, since the port is not 0.
            ParamEntry* flagged = addressParam ? addressParam : portParam;
            if (flagged)
                flagged->alreadyUsed = true;
            notice(tr("Value already used in %1").arg(found), flagged ? flagged->id : QString());
        }
        // Comes after the search so that this entry does not meet itself. Two entries of the same
        // item can still conflict with each other.
        registry.add(address, port, entry.master, local, found);
    }

    // Unique combinations among related items.
    const QList<TreeItemConfig::ValidationRule> rules =
        m_definition ? m_definition->validationRules : QList<TreeItemConfig::ValidationRule>();
    for (const TreeItemConfig::ValidationRule& rule : rules) {
        bool usable = !rule.groups.isEmpty();
        for (const QStringList& group : rule.groups) {
            for (const QString& id : group) {
                ParamEntry* entry = m_paramsById.value(id, nullptr);
                // There is no early exit once the rule proves unusable, because the remaining
                // parameters still need their old marks cleared.
                if (entry)
                    entry->alreadyUsed = false;
                if (!entry || !isParamUsed(*entry))
                    usable = false;
            }
        }
        if (!usable || !m_owner)
            continue;
        ConfigurationItem* ancestor = m_owner;
        // Level 0 stays at the owner and level 2 goes to the grandparent. A rule that reaches
        // above the root is skipped.
        for (int i = 0; i < rule.level && ancestor; ++i)
            ancestor = ancestor->parent();
        if (!ancestor)
            continue;
        // Related items count when enabled under an enabled parent.
        auto counts = [](const ConfigurationItem* other) {
            return other->paramsModel() && other->ownEnabled() && !(other->parent() && !other->parent()->isEnabled(true));
        };
        // Collects into a set, so an item whose two groups give the same key holds it once. The
        // subtraction of 1 in takenBefore relies on this.
        auto keysOf = [&rule](const ParamsModel& model, QSet<QString>& out) {
            for (const QStringList& group : rule.groups) {
                bool allUsed = false, anyEmpty = false;
                const QString key = model.valuesKey(group, allUsed, anyEmpty);
                if (allUsed)
                    out.insert(key);
            }
        };
        // The other related items' keys: counts over all related items,
        // gathered once per pass, this one's own keys taken off.
        QSet<QString> taken;
        const QHash<QString, int>* passCounts = nullptr;
        QSet<QString> ownKeys;
        {
            // Rules with the same ancestor, level and groups share one set of counts. The
            // ancestor's address identifies it only while the item lives, and the counts keep the
            // values of the first gathering, so a pass must not span changes to the tree or to
            // these parameters.
            QString memoKey = QString::number(quintptr(ancestor)) + QLatin1Char('/') + QString::number(rule.level);
            for (const QStringList& group : rule.groups)
                memoKey += QLatin1Char('/') + group.join(QLatin1Char(','));
            auto found = pass->relatedKeys.find(memoKey);
            if (found == pass->relatedKeys.end()) {
                QList<ConfigurationItem*> related;
                ancestor->itemsAtDepth(related, rule.level);
                QHash<QString, int> byKey;
                for (const ConfigurationItem* other : qAsConst(related)) {
                    if (!counts(other))
                        continue;
                    QSet<QString> keys;
                    keysOf(*other->paramsModel(), keys);
                    // Adds one per item, so the number is how many related items hold the key.
                    for (const QString& key : qAsConst(keys))
                        ++byKey[key];
                }
                found = pass->relatedKeys.insert(memoKey, byKey);
            }
            // Points into the pass, and nothing is inserted there until this rule is done with the
            // pointer.
            passCounts = &found.value();
            // Own keys are taken off only if the owner was counted; otherwise another item's use
            // would be cancelled out.
            if (counts(m_owner))
                keysOf(*m_owner->paramsModel(), ownKeys);
        }
        auto takenBefore = [&](const QString& key) {
            // If the owner and one other item hold a key, 2 > 1 reports it, and the other item
            // gets the same answer in its turn. If only the owner holds it, 1 > 1 is false. If the
            // owner was not counted, a single other holder is enough: 1 > 0.
            return taken.contains(key) || passCounts->value(key) > (ownKeys.contains(key) ? 1 : 0);
        };
        for (const QStringList& group : rule.groups) {
            bool allUsed = false, anyEmpty = false;
            const QString key = valuesKey(group, allUsed, anyEmpty);
            // An empty group leaves allUsed true, so it needs its own test before first() is
            // called on it.
            if (!allUsed || group.isEmpty())
                continue;
            ParamEntry* first = m_paramsById.value(group.first(), nullptr);
            const TreeItemConfigField* firstField = first ? fieldFor(*first) : nullptr;
            // When the group's first field is optional, combinations with an empty part may
            // repeat.
            if (firstField && firstField->optional && anyEmpty)
                continue;
            if (takenBefore(key)) {
                // first cannot be null here, since allUsed requires every parameter of the group
                // to exist.
                first->alreadyUsed = true;
                notice(tr("Value already used"), first->id);
            }
            // Lets a later group of the same item with the same values be reported too.
            taken.insert(key);
        }
    }

    // Each parameter, with the controller exchange.
    int channel = 0;
    // These values carry over from one parameter to the next, so the order counts: channel_net and
    // plc_sender must come before plc_reciever, and that before port, to have an effect.
    QString sender, receiver, receiverAddress;
    for (ParamGroup& group : m_groups) {
        for (ParamEntry& entry : group.params) {
            // Only the format mark is cleared for every parameter; alreadyUsed may have been set
            // by the endpoint and combination checks above.
            entry.invalidFormat = false;
            if (!isParamUsed(entry))
                continue;
            const QString text = entry.value.toString();
            const TreeItemConfigField* field = fieldFor(entry);
            if (field) {
                if (!field->options.options.isEmpty() && field->options.selectValue) {
                    // An option given with a key stores the key, not its title.
                    bool found = false;
                    for (const FieldOption& option : field->options.options)
                        found = found || option.title == text || option.value.toString() == text;
                    // Accumulates, so a later test that passes does not undo an earlier failure.
                    entry.invalidFormat = entry.invalidFormat || !found;
                }
                // Only titles count here, unlike above, and an empty option list rejects every
                // text.
                if (!field->numberSource.isEmpty()) {
                    const FieldOptions options = fieldOptions(*field);
                    bool found = false;
                    for (const FieldOption& option : options.options)
                        found = found || option.title == text;
                    entry.invalidFormat = entry.invalidFormat || !found;
                }
                // An empty text passes the filter. The pattern must cover the whole text, so
                // "[0-9]+" accepts "12" and rejects "12a".
                if (!field->filter.isEmpty() && !text.isEmpty()) {
                    const QRegularExpression pattern(QRegularExpression::anchoredPattern(field->filter));
                    if (!pattern.match(text).hasMatch())
                        entry.invalidFormat = true;
                }
            }
            // One notice per parameter, however many of the tests failed.
            if (entry.invalidFormat)
                notice(tr("Value has invalid format"), entry.id);

            if (entry.id == QLatin1String("channel_net")) {
                channel = entry.value.toInt();
            } else if (entry.id == QLatin1String("plc_sender")) {
                sender = text;
            } else if (entry.id == QLatin1String("plc_reciever")) {
                receiver = text;
                // An unknown receiver or a channel outside its list gives an empty address, which
                // switches off the port branch below.
                receiverAddress = addresses.value(receiver.toLower()).value(channel);
                entry.alreadyUsed = !receiver.isEmpty() && receiver == sender;
            } else if (entry.id == QLatin1String("port") && !receiverAddress.isEmpty()) {
                const int port = entry.value.toInt();
                entry.alreadyUsed = false;
                // Uses the receiver's registry instead of controllerKey's, so the port is compared
                // with what is registered for the other side of the exchange.
                PortRegistry& registry = registries[receiver];
                QString found = path;
                if (registry.findConflict(receiverAddress, port, false, QStringLiteral("*"), found)) {
                    entry.alreadyUsed = true;
                    notice(tr("Value already used in %1").arg(found), QStringLiteral("port"));
                }
                registry.add(receiverAddress, port, false, QStringLiteral("*"), found);
            }
        }
    }
    // The view shows the marks as colours and tool tips: repaint the groups
    // whose marks changed.
    int at = 0;
    for (int g = 0; g < int(m_groups.size()); ++g) {
        bool changed = false;
        for (const ParamEntry& entry : m_groups[g].params) {
            // No early exit on a change, because the position has to advance past every parameter
            // to stay aligned with the next group.
            changed = changed || before.at(at) != qMakePair(entry.alreadyUsed, entry.invalidFormat);
            ++at;
        }
        const int count = int(m_groups[g].params.size());
        // An empty group has no last row to name in the signal.
        if (changed && count > 0) {
            // Groups are top-level rows and their parameters are child rows, so the changed range
            // needs the group's index as parent.
            const QModelIndex parent = index(g, 0);
            emit dataChanged(index(0, 0, parent), index(count - 1, columnCount(parent) - 1, parent));
        }
    }
    return result;
}
