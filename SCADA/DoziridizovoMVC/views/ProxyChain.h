#pragma once

#include <QAbstractProxyModel>
#include <QList>

// The proxies between a view's model and the model behind them, innermost
// first; empty when the model is no proxy.
inline QList<QAbstractProxyModel*> proxyChain(QAbstractItemModel* model)
{
    QList<QAbstractProxyModel*> chain;
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(model)) {
        chain.prepend(proxy);
        model = proxy->sourceModel();
    }
    return chain;
}

// The model behind any proxies.
inline QAbstractItemModel* innermostModel(QAbstractItemModel* model)
{
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(model))
        model = proxy->sourceModel();
    return model;
}
